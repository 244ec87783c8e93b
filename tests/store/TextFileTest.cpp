/*
 * Tests the text file layer through its public functions. decodeFileText turns file bytes into
 * UTF-8 text, and readTextFile splits a file into lines. writeTextFileAtomically and
 * writeTextLinesAtomically encode the text and replace a file with it. Table-driven cases run in a
 * loop, with SCOPED_TRACE naming the case that fails. The write tests check the resulting bytes,
 * and also what is left in the folder, the mode and owner that are kept, symbolic links, special
 * files and old temporary files.
 */
#include "store/TextFile.h"

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // Input that is valid UTF-8 as a whole passes through unchanged. Input with anything invalid,
    // such as an overlong form, a surrogate or a cut-off sequence, is read byte by byte as
    // Windows-1252, so each byte becomes one character.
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
        // SCOPED_TRACE adds the case name to any failure reported in this iteration.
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
    // A line ends at LF, with an optional CR before it. A final line without a line end still
    // counts, but a trailing line end adds no empty line. So an empty file gives no lines, and CR
    // LF alone gives one empty line.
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
    // Every case uses the same folder and file name; each write replaces the bytes of the case
    // before.
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("f.txt", c.bytes);
        TextFileContent content;
        ASSERT_TRUE(readTextFile(folder.file("f.txt"), content));
        EXPECT_TRUE(content.exists);
        EXPECT_EQ(content.lines, c.lines);
        // sizeInBytes is the raw size of the file, with the byte order mark and the line ends
        // included.
        EXPECT_EQ(content.sizeInBytes, c.bytes.size());
    }
}

TEST(TextFileRead, MissingFileIsNoErrorButUnreadableFileIs)
{
    TempFolder folder;
    TextFileContent content;
    // The stale entry checks that reading a missing file clears the lines instead of leaving old
    // content behind.
    content.lines = {"stale"};
    ASSERT_TRUE(readTextFile(folder.file("missing.txt"), content));
    EXPECT_FALSE(content.exists);
    EXPECT_TRUE(content.lines.empty());

    const Status status = readTextFile(folder.path(), content); // a folder cannot be read
    ASSERT_FALSE(status);
    // The message must carry both the path and the system's own reason text.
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
    // The text is written as Windows-1252 when every character has a byte there, including C1
    // controls that came from undefined bytes. A single character outside the code page makes the
    // whole text UTF-8.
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
        // Reading the file back must give the original text, which shows that the chosen encoding
        // round-trips.
        EXPECT_EQ(content.lines[0] + "\r\n", c.text);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"f.txt"}); // no temporary file left
}

TEST(TextFileWrite, OldFileWithEverySingleByteIsRewrittenByteForByte)
{
    std::string bytes;
    // Every byte value from 1 to 255 except CR and LF goes on one line: 253 values that decoding
    // and re-encoding must each map back to themselves.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            bytes += static_cast<char>(b);
    }
    bytes += "\r\nsecond line\r\n";
    TempFolder folder;
    folder.write("old.ini", bytes);
    TextFileContent content;
    ASSERT_TRUE(readTextFile(folder.file("old.ini"), content));
    // Writing the lines that were read to a new file must reproduce the original bytes, line ends
    // included.
    ASSERT_TRUE(writeTextLinesAtomically(folder.file("new.ini"), content.lines));
    EXPECT_EQ(folder.read("new.ini"), bytes);
}

TEST(TextFileWrite, KeepsThePermissionsOfTheReplacedFile)
{
    TempFolder folder;
    folder.write("f.txt", "old\r\n");
    // The mode is set explicitly so the replacing file has to carry it over; st_mode is masked
    // with 07777 so that only the permission bits are compared.
    ASSERT_EQ(::chmod(folder.file("f.txt").c_str(), 0640), 0);
    ASSERT_TRUE(writeTextFileAtomically(folder.file("f.txt"), "new\r\n"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("f.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A settings file shared through a link keeps being shared: the target is replaced, atomically.
TEST(TextFileWrite, WritesThroughSymbolicLinksAtTheTarget)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir(folder.file("share").c_str(), 0777), 0);
    folder.write("share/LabelsHelp.txt", "old\r\n");
    // chain.txt points to link.txt, which points to the real file, so two levels of links must be
    // followed to reach the target.
    ASSERT_EQ(::symlink("share/LabelsHelp.txt", folder.file("link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("link.txt", folder.file("chain.txt").c_str()), 0);
    ASSERT_TRUE(writeTextFileAtomically(folder.file("chain.txt"), "new\r\n"));
    struct stat info {};
    // lstat looks at the link itself, which must still be a link and not a regular file put in its
    // place.
    ASSERT_EQ(::lstat(folder.file("chain.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(folder.read("share/LabelsHelp.txt"), "new\r\n");
    // The three entries are share, link.txt and chain.txt.
    EXPECT_EQ(folder.names().size(), 3u); // no temporary file beside the links or the target
    EXPECT_EQ(std::filesystem::directory_iterator(folder.file("share"))->path().filename(), "LabelsHelp.txt");
}

TEST(TextFileWrite, FifoAndDeviceAreRefusedWithoutBlocking)
{
    TempFolder folder;
    // Opening a FIFO for reading blocks until a writer appears, so the read has to refuse it by
    // its file type instead of opening it.
    ASSERT_EQ(::mkfifo(folder.file("LabelsPos.ini").c_str(), 0666), 0);
    TextFileContent content;
    const Status read = readTextFile(folder.file("LabelsPos.ini"), content);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.message(),
              "Cannot read " + folder.file("LabelsPos.ini") + ": it is a FIFO, not a regular file");
    const Status written = writeTextFileAtomically(folder.file("LabelsPos.ini"), "x\r\n");
    ASSERT_FALSE(written);
    EXPECT_NE(written.message().find("it is a FIFO"), std::string::npos);
    ASSERT_FALSE(readTextFile("/dev/zero", content)); // would never end
}

// A save killed between its temporary file and the rename leaves NAME.tmp-XXXXXX behind; the
// next save of that file removes it, but not a temporary file that a running save holds.
TEST(TextFileWrite, NextSaveRemovesStaleTemporaryFiles)
{
    TempFolder folder;
    folder.write("f.txt", "old\r\n");
    // f.txt.tmp-a1B2c3 belongs to this file and has the six-character suffix shape, so it is
    // removed. g.txt.tmp-a1B2c3 belongs to another file, f.txt.tmp-held has a different shape, and
    // f.txt.tmp-x9Y8z7 is locked below, so all three must stay.
    folder.write("f.txt.tmp-a1B2c3", "killed save");
    folder.write("g.txt.tmp-a1B2c3", "another file's");
    folder.write("f.txt.tmp-held", "not ours: other name shape");
    folder.write("f.txt.tmp-x9Y8z7", "a save in progress");
    // An exclusive flock on this temporary file marks a save that is still running; the cleanup
    // must leave a locked file in place.
    const int held = ::open(folder.file("f.txt.tmp-x9Y8z7").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(writeTextFileAtomically(folder.file("f.txt"), "new\r\n"));
    ::close(held);
    auto names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"f.txt", "f.txt.tmp-held", "f.txt.tmp-x9Y8z7", "g.txt.tmp-a1B2c3"}));
}

// A file another user rewrote keeps that user's ownership; a writable file in a folder the user
// cannot write is saved in place.
TEST(TextFileWrite, KeepsTheOwnerAndSavesInPlaceInAFolderThatIsNotWritable)
{
    // Changing the owner of a file needs root, so the test is skipped for any other user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own files as another user";
    TempFolder folder;
    folder.write("f.txt", "old\r\n");
    // The file is given to another user and group; a rewrite by root must keep them, which a new
    // file created by root would not have.
    ASSERT_EQ(::chown(folder.file("f.txt").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(writeTextFileAtomically(folder.file("f.txt"), "by root\r\n"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("f.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);

    // The folder, owned by root, becomes writable only by root, while the file is writable by
    // everyone. Another user can then change the file but cannot create a temporary file beside
    // it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.file("f.txt").c_str(), 0666), 0);
    // The save runs in a forked child that drops to that user. setgid comes before setuid because
    // once setuid has run, the process can no longer change its group.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool saved = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                           writeTextFileAtomically(folder.file("f.txt"), "in place\r\n").ok();
        ::_exit(saved ? 0 : 1);
    }
    int result = 0;
    ASSERT_EQ(::waitpid(child, &result, 0), child);
    // The child's result comes back only through its exit status.
    EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0);
    EXPECT_EQ(folder.read("f.txt"), "in place\r\n");
}

TEST(TextFileWrite, FailureNamesTheFileAndTheReason)
{
    TempFolder folder;
    // The parent folder does not exist, so nothing can be created there, and the message must
    // carry the path and the system's reason.
    const std::string path = folder.file("no-such-folder/f.txt");
    const Status status = writeTextFileAtomically(path, "x\r\n");
    ASSERT_FALSE(status);
    EXPECT_NE(status.message().find(path), std::string::npos);
    EXPECT_NE(status.message().find("No such file or directory"), std::string::npos);
}

} // namespace
} // namespace tagsmith
