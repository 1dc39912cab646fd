#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ByteBuffer.h"
#include "reading/LineReader.h"
#include "records/RecordWalker.h"
#include "sql/SqlName.h"

namespace quenlo {

// What the records converted in parallel are handed to, in input order, on the thread that
// walks them: as a TRecordWalker's sink and report would hear of them, so that the run cannot
// tell the two ways apart.
class TOrderedRecords {
public:
    virtual ~TOrderedRecords() = default;
    // The script of whole records, in input order; bytes comes back empty, as from
    // TOutputFile::Write.
    virtual void Script(TByteBuffer& bytes) = 0;
    // After each record with fields (haveRecord), and once at the end: true to stop there, the
    // record just read left out, as TRecordWalker::Walk's report.
    virtual bool Report(bool haveRecord) = 0;
    // A refused line when records are not rejected: expected to raise, as the walk ends there.
    virtual void Refuse(const TRefusal& refusal) = 0;
    // A refused record, with its bytes, when records are rejected.
    virtual void Reject(const TRefusal& refusal, std::string_view text) = 0;
    // Called about every 0.1 s while the converting threads are behind; may raise.
    virtual void Waiting() = 0;
};

struct TParallelOptions {
    unsigned Threads = 2; // converting threads, besides the one that walks
    // The bytes of export a thread takes at a time, cut at the end of a record: small enough that
    // the chunks in flight stay within the run's memory, large enough that the threads seldom wait
    // for one another.
    static constexpr std::size_t kChunkSize = std::size_t{128} << 10;
    std::size_t ChunkSize = kChunkSize;
    std::string RecordHead; // "INSERT INTO <table>\r\n  SET "
    std::optional<std::string> JoinRepeated;
    bool Rejecting = false; // refused records are rejected, with their bytes
    TNameCase NameCase;
};

// Converts an export's records to the plain script's INSERT ... SET statements on several
// threads, with what a single walk gives: the same bytes, the same reports at the same lines and
// with the same estimates, the same refusals and rejects in input order, the same stop.
//
// The walking thread cuts the export into chunks that end after a record's end and hands them to
// the converting threads in turn; each converts its chunk on its own, with line numbers counted
// from the chunk's start. The walking thread then takes the chunks back in input order and
// replays each one's records: it counts them and their lines from the export's start, reports,
// rejects and writes their script, and stops at the first refused line or the first stop asked.
// What crosses records is only the spellings a thread has learnt, which speed its judgement and
// do not change it. A fixed number of chunks is in flight, about one and a half a thread. When the
// next chunk in order is not converted yet, the walking thread converts a chunk itself rather
// than wait for it.
class TParallelRecords {
public:
    explicit TParallelRecords(TParallelOptions options);
    TParallelRecords(const TParallelRecords&) = delete;
    TParallelRecords& operator=(const TParallelRecords&) = delete;
    ~TParallelRecords();

    // Walks input's records from its next line to its end; true when a report stopped the walk.
    // An error reading input is raised once the records before it are handed on.
    bool Walk(TLineReader& input, TOrderedRecords& ordered);

    // As TRecordWalker's, at each call of TOrderedRecords.
    std::int64_t Lines() const { return FLines; }
    bool Ended() const { return FEnded; }
    std::int64_t Records() const { return FRecords; }
    std::int64_t Refused() const { return FRefused; }
    // The bytes of the lines counted, their breaks included.
    std::int64_t Offset() const { return FOffset; }
    // As TRecordColumns': the first line of a column name that is not UTF-8, or 0.
    std::int64_t NotUtf8NameLine() const { return FNotUtf8NameLine; }

    struct TChunk;
    class TConverter;

private:
    bool Cut(TLineReader& input, TChunk& chunk) const;
    bool Replay(TChunk& chunk, TOrderedRecords& ordered);
    bool HandOn(TChunk& chunk, TOrderedRecords& ordered);
    void Stop() noexcept;

    TParallelOptions FOptions;
    std::vector<std::unique_ptr<TChunk>> FChunks;
    std::vector<std::unique_ptr<TConverter>> FConverters;
    std::int64_t FLines = 0;
    bool FEnded = false;
    std::int64_t FRecords = 0;
    std::int64_t FRefused = 0;
    std::int64_t FOffset = 0;
    std::int64_t FNotUtf8NameLine = 0;
    bool FRefusalEnded = false; // a refusal that did not raise ended the walk
};

} // namespace quenlo
