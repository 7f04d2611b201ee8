// The pure parts of the signature-file update: the kind a file name gives, and the checks of a
// listed entry, fed here with what a listing can report but a test folder cannot produce (an
// unknown entry type, an entry that vanished or was swapped for a link after the listing).
#include "commands/updates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testsupport/temp_dir.h"

namespace qx {
namespace {

TEST(SigFileTypeOf, FirstKnownWordOfTheNameWins) {
    const struct {
        const char* lowerName;
        SigFileType type;
    } cases[] = {
        {"dcrcpe.sig", SigFileType::kDcrcPe},
        {"dcrcsig", SigFileType::kDcrc},
        {"pe.sig", SigFileType::kPe},
        {"f2kpd.bsd", SigFileType::kF2kPd},
        {"f2k.sig", SigFileType::kF2k},
        {"mv.sig", SigFileType::kMv},
        {"dlp.sig", SigFileType::kDlp},
        {"string.sig", SigFileType::kString},
        {"macro.sig", SigFileType::kMacro},
        {"cookies.sig", SigFileType::kCookies},
        {"plug.sig", SigFileType::kPlug},
        {"djid.sig", SigFileType::kDjid},
        {"storeps.sig", SigFileType::kStorePs},
        {"storegw.sig", SigFileType::kStoreGw},
        {"ruleskre.sig", SigFileType::kRulesKre},
        {"firmdig.sig", SigFileType::kFirmDig},
        {"exeid.sig", SigFileType::kExeId},
        {"evt64.sig", SigFileType::kEvt64},
        {"evt.sig", SigFileType::kEvt},
        // a word anywhere in the name; the earlier row beats the earlier position
        {"mvpe.sig", SigFileType::kPe},
        {"exeid_evt64.sig", SigFileType::kExeId},
        {"x_dcrc_pe.sig", SigFileType::kDcrc},
        {"storeps_dlp.bsd", SigFileType::kDlp},
        {"abc.sig", SigFileType::kNone},
        {"", SigFileType::kNone},
        // the caller lowers the name: capitals match nothing
        {"MV.SIG", SigFileType::kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(sigFileTypeOf(c.lowerName)),
                  static_cast<std::uint32_t>(c.type))
            << c.lowerName;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(SigFileType::kMv), 0x10000051u);
}

class SigFileEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir.write("a.sig", "signatures");
        m_dir.write("B.BSD", "signatures");
        m_dir.write("dcrcsig", "signatures");
        m_dir.write("readme.txt", "text");
        m_dir.write("ig", "short");
        ASSERT_EQ(::mkdir(m_dir.file("x.sig").c_str(), 0755), 0);
        ASSERT_EQ(::symlink(m_dir.file("a.sig").c_str(), m_dir.file("link.sig").c_str()), 0);
        m_fd = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    test::TempDir m_dir;
    int m_fd = -1;
};

TEST_F(SigFileEntryTest, KeepsRegularFilesNamedSigOrBsd) {
    const struct {
        const char* name;
        unsigned char listedType;
        bool kept;
    } cases[] = {
        {"a.sig", DT_REG, true},
        {"B.BSD", DT_REG, true},
        {"dcrcsig", DT_REG, true},
        {"readme.txt", DT_REG, false},
        {"ig", DT_REG, false},
        {"x.sig", DT_DIR, false},
        {"link.sig", DT_LNK, false},
        // the listing's type is believed; the record's own check follows
        {"gone.sig", DT_REG, true},
        // unknown: the entry's own status decides, the link not followed
        {"a.sig", DT_UNKNOWN, true},
        {"x.sig", DT_UNKNOWN, false},
        {"link.sig", DT_UNKNOWN, false},
        {"gone.sig", DT_UNKNOWN, false},
        {"readme.txt", DT_UNKNOWN, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSigFileEntry(m_fd, c.name, c.listedType), c.kept)
            << c.name << " type " << int(c.listedType);
    }
}

TEST_F(SigFileEntryTest, RecordHoldsTheFullPathAndTheKindOfTheLoweredName) {
    for (const std::string& folder : {m_dir.path(), m_dir.path() + "/"}) {
        SigFileInfo record;
        ASSERT_TRUE(getSigFileNameInfo(m_fd, folder, "B.BSD", record)) << folder;
        EXPECT_EQ(record.path, m_dir.path() + "/B.BSD");
        EXPECT_EQ(record.type, SigFileType::kNone);
    }
    m_dir.write("MVPE.Sig", "signatures");
    SigFileInfo record;
    ASSERT_TRUE(getSigFileNameInfo(m_fd, m_dir.path(), "MVPE.Sig", record));
    EXPECT_EQ(record.path, m_dir.path() + "/MVPE.Sig");
    EXPECT_EQ(record.type, SigFileType::kPe);
}

// Between the listing and the record the entry may have gone or changed kind; a link in
// particular must not be sent, whatever it points to.
TEST_F(SigFileEntryTest, RecordRefusesWhatIsNoLongerARegularFile) {
    ASSERT_EQ(::unlink(m_dir.file("a.sig").c_str()), 0);
    ASSERT_EQ(::symlink(m_dir.file("dcrcsig").c_str(), m_dir.file("a.sig").c_str()), 0);
    for (const char* name : {"a.sig", "link.sig", "x.sig", "gone.sig"}) {
        SigFileInfo record;
        EXPECT_FALSE(getSigFileNameInfo(m_fd, m_dir.path(), name, record)) << name;
        EXPECT_TRUE(record.path.empty()) << name;
    }
}

// The agent's requests carry UTF-8 only: a name or folder that is not is skipped.
TEST_F(SigFileEntryTest, RecordRefusesAPathThatIsNotUtf8) {
    const std::string badName = "f2k\xC0\xAF.sig";
    m_dir.write(badName, "signatures");
    SigFileInfo record;
    EXPECT_FALSE(getSigFileNameInfo(m_fd, m_dir.path(), badName, record));
    EXPECT_FALSE(getSigFileNameInfo(m_fd, m_dir.path() + "/\xFF/..", "a.sig", record));
    EXPECT_TRUE(record.path.empty());
}

}  // namespace
}  // namespace qx
