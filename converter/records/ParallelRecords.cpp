#include "records/ParallelRecords.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/WorkerThread.h"
#include "quenlo/QuenloError.h"
#include "reading/ByteSearch.h"
#include "reading/ChunkLines.h"
#include "records/FieldLine.h"
#include "records/SetRecords.h"
#include "sql/RecordColumns.h"

namespace quenlo {

namespace {

// Whether a line starts at lines[at]: after an LF, or after a CR that no LF follows. lines holds
// complete lines, so its end is a line's start.
bool LineStartsAt(std::string_view lines, std::size_t at) {
    if (at == 0 || at == lines.size()) {
        return true;
    }
    const char before = lines[at - 1];
    return before == '\n' || (before == '\r' && lines[at] != '\n');
}

// The end, after its break, of the last line of lines that ends a record and ends at or before
// limit and after floor, a line's start before which no record ends; 0 when there is none. Looks
// back from limit line by line: records are short.
std::size_t LastRecordEnd(std::string_view lines, std::size_t limit, std::size_t floor = 0) {
    std::size_t end = limit;
    while (end > 0 && !LineStartsAt(lines, end)) {
        --end;
    }
    while (end > floor) {
        std::size_t lineEnd = end; // where its break starts
        if (lines[lineEnd - 1] == '\n') {
            --lineEnd;
            if (lineEnd > 0 && lines[lineEnd - 1] == '\r') {
                --lineEnd;
            }
        } else if (lines[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        std::size_t start = lineEnd;
        while (start > 0 && lines[start - 1] != '\n' && lines[start - 1] != '\r') {
            --start;
        }
        if (IsRecordEnd(FieldText(lines.substr(start, lineEnd - start)))) {
            return end;
        }
        end = start;
    }
    return 0;
}

} // namespace

// What a converting thread found in a chunk, in input order, numbered within the chunk.
struct TChunkEvent {
    enum class TKind : std::uint8_t { Record, Reject, Refuse };
    TKind Kind = TKind::Record;
    bool More = false;       // a record: lines follow its end
    std::size_t Start = 0;   // a record: where its script starts in the chunk's
    std::int64_t Lines = 0;  // a record: the chunk's lines up to its end
    std::int64_t Offset = 0; // a record: the chunk's bytes up to its end
    TRefusal Refusal;        // a refusal: its reason is Reason's
    std::string Reason;
    std::string_view Text; // a rejected record's bytes, in the chunk
};

struct TParallelRecords::TChunk {
    std::vector<char> In; // Size bytes of export, and kScanPadding more
    std::size_t Size = 0;
    std::int64_t Offset = 0; // where In starts in the export
    TByteBuffer Out;         // the script of its records
    std::vector<TChunkEvent> Events;
    std::int64_t Lines = 0;           // of In
    std::int64_t NotUtf8NameLine = 0; // within In, or 0
    std::exception_ptr Error;
    TConverter* Converter = nullptr; // the one it was given to
    bool Done = false;               // under Converter's mutex
};

// A converting thread, with the columns it judges with and the chunks it has been given.
class TParallelRecords::TConverter {
public:
    // Without a thread of its own, it converts on the walking thread, through ConvertHere().
    TConverter(const TParallelOptions& options, bool threaded)
        : FOptions(options), FWriter(options.RecordHead, options.JoinRepeated) {
        FColumns.NameCase = options.NameCase;
        if (threaded) {
            FThread.Start([this] { Loop(); });
        }
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    ~TConverter() {
        {
            const std::lock_guard lock(FThread.Mutex);
            FQueue.clear();
        }
        FThread.Stop();
    }

    void Give(TChunk& chunk) {
        chunk.Converter = this;
        {
            const std::lock_guard lock(FThread.Mutex);
            chunk.Done = false;
            FQueue.push_back(&chunk);
        }
        FThread.Changed.notify_all();
    }
    void ConvertHere(TChunk& chunk) {
        chunk.Converter = this;
        Attempt(chunk);
        chunk.Done = true;
    }
    bool Done(const TChunk& chunk) {
        const std::lock_guard lock(FThread.Mutex);
        return chunk.Done;
    }
    void WaitFor(const TChunk& chunk, TOrderedRecords& ordered) {
        std::unique_lock lock(FThread.Mutex);
        FThread.WaitCalling(
            lock, [&chunk] { return chunk.Done; }, [&ordered] { ordered.Waiting(); });
    }

private:
    // The walk's sink for one chunk: the script into the chunk, the rest noted for the replay.
    class TSink {
    public:
        TSink(TConverter& converter, TChunk& chunk) : FConverter(converter), FChunk(chunk) {}

        void StartRecord() { FConverter.FWriter.StartRecord(FChunk.Out); }
        [[gnu::always_inline]] const char* Value(std::string_view line, const TFieldLine& judged,
                                                 bool first) {
            FConverter.FWriter.Value(FChunk.Out, line, judged, first);
            return nullptr;
        }
        TAfterRefusal Refuse(const TRefusal& refusal) {
            if (FConverter.FOptions.Rejecting) {
                return TAfterRefusal::SkipRecord; // noted by Reject()
            }
            Note(TChunkEvent::TKind::Refuse, refusal, {});
            return TAfterRefusal::Stop;
        }
        void Reject(const TRefusal& refusal, std::string_view text) {
            Note(TChunkEvent::TKind::Reject, refusal, text);
        }
        void LeaveRecord() { FChunk.Out.shrink(FConverter.FWriter.RecordStart()); }
        void EndRecord(std::int64_t /*firstLine*/, bool more) {
            FConverter.FWriter.EndRecord(FChunk.Out);
            TChunkEvent& event = FChunk.Events.emplace_back();
            event.More = more;
            event.Start = FConverter.FWriter.RecordStart();
            event.Lines = FConverter.FWalker.Lines();
            event.Offset = static_cast<std::int64_t>(FConverter.FLines.Offset());
        }

    private:
        void Note(TChunkEvent::TKind kind, const TRefusal& refusal, std::string_view text) {
            TChunkEvent& event = FChunk.Events.emplace_back();
            event.Kind = kind;
            event.Refusal = refusal;
            event.Reason = refusal.Reason;
            event.Text = text;
        }

        TConverter& FConverter;
        TChunk& FChunk;
    };

    void Loop() {
        for (;;) {
            TChunk* chunk = nullptr;
            {
                std::unique_lock lock(FThread.Mutex);
                if (!FThread.WaitOrStop(lock, [this] { return !FQueue.empty(); })) {
                    return;
                }
                chunk = FQueue.front();
            }
            Attempt(*chunk);
            {
                const std::lock_guard lock(FThread.Mutex);
                if (!FQueue.empty() && FQueue.front() == chunk) {
                    FQueue.pop_front();
                }
                chunk->Done = true;
            }
            FThread.Changed.notify_all();
        }
    }

    void Attempt(TChunk& chunk) {
        try {
            Convert(chunk);
        } catch (...) {
            chunk.Error = std::current_exception();
        }
    }

    void Convert(TChunk& chunk) {
        chunk.Out.clear();
        chunk.Events.clear();
        chunk.Error = nullptr;
        FLines.Reset(chunk.In.data(), chunk.Size);
        FWalker.Restart(
            {.RefuseRepeated = !FOptions.JoinRepeated, .KeepRecordText = FOptions.Rejecting});
        // The spellings learnt from the chunks before stay: a name first seen there is not
        // looked at again, and the chunk before it that holds it tells.
        FColumns.NotUtf8NameLine = 0;
        TSink sink(*this, chunk);
        FWalker.Walk(sink, [](bool /*haveRecord*/) { return false; });
        chunk.Lines = FWalker.Lines();
        chunk.NotUtf8NameLine = FColumns.NotUtf8NameLine;
    }

    const TParallelOptions& FOptions;
    TSetRecords FWriter;
    TRecordColumns FColumns;
    TChunkLines FLines;
    TRecordWalkerOf<TChunkLines> FWalker{FLines, FColumns};
    std::deque<TChunk*> FQueue; // under FThread.Mutex: the chunk being converted first
    TWorkerThread FThread;      // last: it stops before the state it shares goes
};

TParallelRecords::TParallelRecords(TParallelOptions options) : FOptions(std::move(options)) {
    FOptions.Threads = std::max(FOptions.Threads, 1U);
    FOptions.ChunkSize = std::max<std::size_t>(FOptions.ChunkSize, 1);
}

TParallelRecords::~TParallelRecords() {
    Stop();
}

void TParallelRecords::Stop() noexcept {
    FConverters.clear();
    FChunks.clear();
}

bool TParallelRecords::Walk(TLineReader& input, TOrderedRecords& ordered) {
    FLines = FRecords = FRefused = FOffset = FNotUtf8NameLine = 0;
    FEnded = FRefusalEnded = false;
    const unsigned threads = FOptions.Threads;
    // A chunk waiting for each thread, a few more for this thread to hand on, and one it
    // converts itself rather than wait.
    const std::size_t inFlight = threads + std::max(2U, threads / 2) + 1;
    FChunks.clear();
    for (std::size_t i = 0; i < inFlight; ++i) {
        FChunks.push_back(std::make_unique<TChunk>());
    }
    for (unsigned i = 0; i < threads; ++i) {
        FConverters.push_back(std::make_unique<TConverter>(FOptions, true));
    }
    TConverter& own = *FConverters.emplace_back(std::make_unique<TConverter>(FOptions, false));
    try {
        std::size_t cut = 0;
        std::size_t given = 0; // to the converting threads
        std::size_t replayed = 0;
        bool cutting = true;
        // An error of the reading ahead is raised once the chunks cut before it are handed on:
        // a refusal or a stop among them comes first, as on a single thread, which would not have
        // read that far.
        std::exception_ptr readError;
        const auto cutNext = [&](TChunk& chunk) {
            try {
                return Cut(input, chunk);
            } catch (const EQuenloError&) {
                readError = std::current_exception();
                return false;
            }
        };
        const auto done = [&] {
            TChunk& chunk = *FChunks[replayed % inFlight];
            return chunk.Converter->Done(chunk);
        };
        for (;;) {
            // The chunks converted already are handed on before the reading, which may wait.
            while (replayed < cut && done()) {
                TChunk& chunk = *FChunks[replayed % inFlight];
                ++replayed;
                if (HandOn(chunk, ordered)) {
                    return true;
                }
                if (FRefusalEnded) {
                    break;
                }
            }
            if (FRefusalEnded) {
                break;
            }
            // One chunk is left to this thread, to convert rather than wait.
            while (cutting && cut - replayed < inFlight - 1) {
                TChunk& chunk = *FChunks[cut % inFlight];
                cutting = cutNext(chunk);
                if (cutting) {
                    FConverters[given++ % threads]->Give(chunk);
                    ++cut;
                }
            }
            // The next chunk in order is not converted yet: this thread converts one itself, in
            // input order among its own, as a converting thread does.
            if (cutting && cut - replayed < inFlight && replayed < cut && !done()) {
                TChunk& chunk = *FChunks[cut % inFlight];
                cutting = cutNext(chunk);
                if (cutting) {
                    own.ConvertHere(chunk);
                    ++cut;
                }
                continue;
            }
            if (replayed == cut) {
                break;
            }
            TChunk& chunk = *FChunks[replayed % inFlight];
            chunk.Converter->WaitFor(chunk, ordered);
            ++replayed;
            if (HandOn(chunk, ordered)) {
                return true;
            }
            if (FRefusalEnded) {
                break;
            }
        }
        if (readError && !FRefusalEnded) {
            std::rethrow_exception(readError);
        }
        Stop();
        FEnded = !cutting && !FRefusalEnded;
        return ordered.Report(false);
    } catch (...) {
        Stop();
        throw;
    }
}

// Replays a converted chunk; true when a report stopped the walk there.
bool TParallelRecords::HandOn(TChunk& chunk, TOrderedRecords& ordered) {
    if (chunk.Error) {
        std::rethrow_exception(chunk.Error);
    }
    if (Replay(chunk, ordered)) {
        Stop();
        return true;
    }
    return false;
}

// Takes the next chunk of input into chunk: about ChunkSize bytes, up to the end of a record's
// last line, or to the end of the text; false at the end of the text.
bool TParallelRecords::Cut(TLineReader& input, TChunk& chunk) const {
    std::string_view lines = input.Lines();
    // The lines up to here hold no record's end. A record longer than the lines read is read on
    // block by block, and only each new block is looked at, or a long record would cost its
    // length squared.
    std::size_t noEnd = 0;
    for (;;) {
        if (lines.empty()) {
            return false;
        }
        const bool last = input.LastLines();
        std::size_t end = 0;
        if (last && lines.size() <= FOptions.ChunkSize) {
            end = lines.size();
        } else {
            end = LastRecordEnd(lines, std::min(FOptions.ChunkSize, lines.size()));
            if (end == 0) {
                // A record longer than a chunk.
                end = LastRecordEnd(lines, lines.size(), noEnd);
            }
            if (end == 0 && last) {
                end = lines.size();
            }
        }
        if (end == 0) {
            noEnd = lines.size();
            input.More();
            lines = input.Lines();
            continue;
        }
        chunk.Offset = input.Offset();
        chunk.Size = end;
        // Grown only, and not cleared: the padding's bytes may be any.
        if (chunk.In.size() < end + kScanPadding) {
            chunk.In.resize(std::max(end + kScanPadding, 2 * chunk.In.size()));
        }
        std::memcpy(chunk.In.data(), lines.data(), end);
        input.Skip(end);
        return true;
    }
}

// Hands on a chunk's records as a single walk would have; true when a report stopped the walk.
bool TParallelRecords::Replay(TChunk& chunk, TOrderedRecords& ordered) {
    const std::int64_t lines = FLines;
    const std::int64_t numbered = FRecords + FRefused;
    const auto noteNotUtf8 = [&](std::int64_t upTo) {
        if (FNotUtf8NameLine == 0 && chunk.NotUtf8NameLine != 0 && chunk.NotUtf8NameLine <= upTo) {
            FNotUtf8NameLine = lines + chunk.NotUtf8NameLine;
        }
    };
    for (TChunkEvent& event : chunk.Events) {
        if (event.Kind == TChunkEvent::TKind::Record) {
            FLines = lines + event.Lines;
            FOffset = chunk.Offset + event.Offset;
            FEnded = !event.More;
            if (ordered.Report(true)) {
                // The record just read is left out.
                chunk.Out.shrink(event.Start);
                noteNotUtf8(event.Lines);
                ordered.Script(chunk.Out);
                return true;
            }
            ++FRecords;
            continue;
        }
        ++FRefused;
        TRefusal refusal = event.Refusal;
        refusal.FirstLine += lines;
        refusal.Line += lines;
        refusal.Record += numbered;
        if (refusal.FirstSet != 0) {
            // Its reason names the line where the column was set first.
            refusal.FirstSet += lines;
            event.Reason = RepeatedColumnReason(refusal.Column, refusal.FirstSet);
        }
        refusal.Reason = event.Reason.c_str();
        if (event.Kind == TChunkEvent::TKind::Reject) {
            ordered.Reject(refusal, event.Text);
            continue;
        }
        FLines = refusal.Line;
        noteNotUtf8(event.Refusal.Line);
        ordered.Refuse(refusal);
        // It did not raise: the walk ends at the refusal all the same.
        FRefusalEnded = true;
        return false;
    }
    FLines = lines + chunk.Lines;
    FOffset = chunk.Offset + static_cast<std::int64_t>(chunk.Size);
    noteNotUtf8(chunk.Lines);
    if (!chunk.Out.empty()) {
        ordered.Script(chunk.Out);
    }
    return false;
}

} // namespace quenlo
