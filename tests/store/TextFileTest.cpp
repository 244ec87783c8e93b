#include "store/TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempFolder.h"

namespace tagsmith {
namespace {

using test::TempFolder;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

TEST(TextFileDecode, ReadsUtf8AsItIsAndAnythingElseAsWindows1252)
{
    const DecodeCase cases[] = {
        {"ascii", "Label 1", "Label 1"},
        {"valid utf-8",
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"windows-1252 letters",
         "Gr\xF6\xDF"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"euro and quotes", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"undefined byte kept as C1 control",
         "a\x81"
         "b",
         "a\xC2\x81"
         "b"},
        {"overlong utf-8 is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is not utf-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"truncated sequence", "x\xE2\x82", "x\xC3\xA2\xE2\x80\x9A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFileText(c.bytes), c.text);
    }
}

struct LinesCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(TextFileRead, SplitsLinesAtCrLfOrLf)
{
    const LinesCase cases[] = {
        {"empty file", "", {}},
        {"cr lf", "a\r\nb\r\n", {"a", "b"}},
        {"bare lf, no final line end", "a\nb", {"a", "b"}},
        {"one empty line", "\r\n", {""}},
        {"empty line inside", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"spaces kept", " x \r\n", {" x "}},
        {"lone cr stays in the line", "a\rb\r\n", {"a\rb"}},
        {"utf-8 byte order mark dropped", "\xEF\xBB\xBFid\r\n", {"id"}},
        // The mark goes whatever the rest turns out to be: here Windows-1252 (E9 is 'é').
        {"byte order mark before a windows-1252 byte",
         "\xEF\xBB\xBFLabels.db\r\nCaf\xE9\r\n",
         {"Labels.db", "Café"}},
        {"only the leading mark goes", "a\xEF\xBB\xBF\r\n", {"a\xEF\xBB\xBF"}},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("f.txt", c.bytes);
        TextFileContent content;
        ASSERT_TRUE(readTextFile(folder.file("f.txt"), content));
        EXPECT_TRUE(content.exists);
        EXPECT_EQ(content.lines, c.lines);
        EXPECT_EQ(content.sizeInBytes, c.bytes.size());
    }
}

TEST(TextFileRead, MissingFileIsNoErrorButUnreadableFileIs)
{
    TempFolder folder;
    TextFileContent content;
    content.lines = {"stale"};
    ASSERT_TRUE(readTextFile(folder.file("missing.txt"), content));
    EXPECT_FALSE(content.exists);
    EXPECT_TRUE(content.lines.empty());

    const Status status = readTextFile(folder.path(), content); // a folder cannot be read
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find(folder.path()), std::string::npos);
    EXPECT_NE(status.message().find("Is a directory"), std::string::npos);
}

struct EncodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

TEST(TextFileWrite, UsesWindows1252WhenEveryCharacterFitsElseUtf8)
{
    const EncodeCase cases[] = {
        {"ascii", "abc\r\n", "abc\r\n"},
        {"western letters and euro",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x82\xAC\r\n",
         "Gr\xF6\xDF"
         "e \x80\r\n"},
        {"C1 control of an undefined byte", "\xC2\x81\r\n", "\x81\r\n"},
        {"character outside the code page", "\xE6\x97\xA5 \xC3\xB6\r\n", "\xE6\x97\xA5 \xC3\xB6\r\n"},
        // In Windows-1252 these two characters are the bytes C3 A9, which read back as UTF-8 'é'.
        {"single bytes that look like utf-8", "\xC3\x83\xC2\xA9\r\n", "\xC3\x83\xC2\xA9\r\n"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeTextFileAtomically(folder.file("f.txt"), c.text));
        EXPECT_EQ(folder.read("f.txt"), c.bytes);
        TextFileContent content;
        ASSERT_TRUE(readTextFile(folder.file("f.txt"), content));
        ASSERT_EQ(content.lines.size(), 1u);
        EXPECT_EQ(content.lines[0] + "\r\n", c.text);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"f.txt"}); // no temporary file left
}

TEST(TextFileWrite, OldFileWithEverySingleByteIsRewrittenByteForByte)
{
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            bytes += static_cast<char>(b);
    }
    bytes += "\r\nsecond line\r\n";
    TempFolder folder;
    folder.write("old.ini", bytes);
    TextFileContent content;
    ASSERT_TRUE(readTextFile(folder.file("old.ini"), content));
    ASSERT_TRUE(writeTextLinesAtomically(folder.file("new.ini"), content.lines));
    EXPECT_EQ(folder.read("new.ini"), bytes);
}

TEST(TextFileWrite, KeepsThePermissionsOfTheReplacedFile)
{
    TempFolder folder;
    folder.write("f.txt", "old\r\n");
    ASSERT_EQ(::chmod(folder.file("f.txt").c_str(), 0640), 0);
    ASSERT_TRUE(writeTextFileAtomically(folder.file("f.txt"), "new\r\n"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("f.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(TextFileWrite, FailureNamesTheFileAndTheReason)
{
    TempFolder folder;
    const std::string path = folder.file("no-such-folder/f.txt");
    const Status status = writeTextFileAtomically(path, "x\r\n");
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find(path), std::string::npos);
    EXPECT_NE(status.message().find("No such file or directory"), std::string::npos);
}

} // namespace
} // namespace tagsmith
