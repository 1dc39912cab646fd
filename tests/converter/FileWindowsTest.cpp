// What files do where Windows rules them: wide names, sharing modes and the spool file that
// deletes itself.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "TestFiles.h"
#include "platform/Platform.h"
#include "quenlo/DQuenlo.h"
#include "reading/LineReader.h"

using namespace quenlo;

namespace {

// Names beyond the ANSI code page are opened and made as they are written in UTF-8.
TEST_F(FileTest, UnicodeNamesReachTheFiles) {
    const std::string folder = NameOf(FDir);
    const std::string input = folder + "\\книги ünï.txt";
    const std::string script = folder + "\\вывод.sql";
    WriteAll(PathOf(input), "1 a='ё'\n");
    EXPECT_EQ(ConvertError(input, script), "");
    EXPECT_EQ(ReadAll(PathOf(script)), "INSERT INTO t\r\n  SET a='ё';\r\n");
    EXPECT_NE(ConvertError(folder + "\\нет.txt", script).find("\\нет.txt\". " + NoSuchFile()),
              std::string::npos);
}

// While the input is read, other programs may read it but not write it, rename it or delete it;
// once it is closed, they may again.
TEST_F(FileTest, InputRefusesOtherWritersWhileItIsRead) {
    const std::string input = Write("in.txt", "1 a=1\n");
    const std::wstring wide = PathOf(input).wstring();
    TLineReader reader;
    reader.Open(input);
    std::FILE* writer = _wfopen(wide.c_str(), L"ab");
    EXPECT_EQ(writer, nullptr);
    std::FILE* other = _wfopen(wide.c_str(), L"rb");
    EXPECT_NE(other, nullptr);
    std::fclose(other);
    std::error_code error;
    std::filesystem::rename(Path("in.txt"), Path("moved.txt"), error);
    EXPECT_TRUE(error);
    reader.Close();
    writer = _wfopen(wide.c_str(), L"ab");
    EXPECT_NE(writer, nullptr);
    std::fclose(writer);
}

// A script to a stream is spooled in the temporary folder; the spool deletes itself, also
// when a refused line ends the run.
TEST_F(FileTest, SpoolFilesDeleteThemselves) {
    const std::string folder = NameOf(FDir / "spool");
    std::filesystem::create_directory(PathOf(folder));
    const char* saved = std::getenv("TMP");
    const std::string before = saved != nullptr ? saved : "";
    ASSERT_EQ(_putenv_s("TMP", folder.c_str()), 0);
    for (const char* text : {"1 a=1\n", "1 a=1\n2 b=1; DROP TABLE t\n"}) {
        SCOPED_TRACE(text);
        TDQuenlo converter;
        converter.RUSMARCFileName = Write("in.txt", text);
        converter.MySQLFileName = "standard output";
        converter.TableName = "t";
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        converter.OutputStream = stream;
        converter.OnProcess = [&folder](std::int64_t, std::int64_t) {
            EXPECT_NE(ListingOf(PathOf(folder)), "");
            return false;
        };
        try {
            converter.Convert();
        } catch (const EQuenloError&) {
        }
        std::fclose(stream);
        EXPECT_EQ(ListingOf(PathOf(folder)), "");
    }
    _putenv_s("TMP", before.c_str());
}

} // namespace
