/*
 * Tests sealing and opening values with ProtectData and UnprotectData under a key file,
 * machine.key, kept in the test's state root. Sealing makes the key on first use with a fixed mode
 * and group and never rewrites it afterwards. A value opens only with the key that sealed it:
 * damaged, truncated or foreign values give NTE_BAD_KEY_STATE and leave the output untouched,
 * while a damaged key file gives ERROR_INVALID_DATA. Several threads sealing at once must end up
 * sharing one key.
 */
#include "platform/secret.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_root.h"

namespace {

using platform::NTE_BAD_KEY_STATE;
using platform::ProtectData;
using platform::UnprotectData;

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value; a
// failed seal lets the test go on with whatever sealed holds.
std::string Seal(std::string_view data) {
  std::string sealed;
  EXPECT_EQ(ProtectData(data, &sealed), win::ERROR_SUCCESS);
  return sealed;
}

class SecretTest : public kttest::RootTest {};

TEST_F(SecretTest, RoundTripsAnyBytesAndNeverSealsTheSameWay) {
  // Empty, one byte, five bytes including a NUL and 0xff (the explicit length keeps the NUL), and
  // 5000 bytes.
  const std::string cases[] = {std::string(), std::string("p", 1),
                               std::string("a\0b\xff\x01", 5),
                               std::string(5000, 'x')};
  for (const std::string& data : cases) {
    const std::string first = Seal(data);
    const std::string second = Seal(data);
    // Two seals of the same data must differ, the empty input included.
    EXPECT_NE(first, second);
    // Long enough that random bytes never hold it by chance.
    if (data.size() >= 16) {
      EXPECT_EQ(first.find(data.substr(0, 16)), std::string::npos);
    }
    for (const std::string& sealed : {first, second}) {
      // Starting from "junk" shows that opening replaces the output instead of appending to it.
      std::string opened = "junk";
      ASSERT_EQ(UnprotectData(sealed, &opened), win::ERROR_SUCCESS);
      EXPECT_EQ(opened, data);
    }
  }
}

// The key is the service's, readable by the administrators' group, whatever
// the umask of whoever made it; without that group, by its owner alone.
TEST_F(SecretTest, KeyIsMadeOnceAndReadableByTheAdministratorsGroupAlone) {
  const struct group* daemon_group = ::getgrnam("daemon");
  if (::geteuid() != 0 || daemon_group == nullptr) {
    GTEST_SKIP() << "giving the key to a group needs root and a group to stand for the "
                    "administrators";
  }
  struct Case {
    const char* group;
    gid_t gid;
    mode_t mode;
  };
  // With the group present the key is 0640 and owned by that group; with an unknown group it falls
  // back to 0600 and the caller's effective group.
  for (const Case& c : {Case{"daemon", daemon_group->gr_gid, 0640},
                        Case{"no-such-group-here", ::getegid(), 0600}}) {
    kttest::TempRoot root;
    {
      const kttest::ScopedEnvironment group_setting("KESTRUNE_ADMIN_GROUP", c.group);
      // A zero umask would leave the file wider open, so the expected mode has to come from the
      // sealing code itself.
      const kttest::ScopedFileMask mask(0);
      Seal("one");
    }
    const std::string key_path = root.File("machine.key");
    struct stat st;
    ASSERT_EQ(::stat(key_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.group;
    EXPECT_EQ(st.st_gid, c.gid) << c.group;
    EXPECT_EQ(st.st_size, 32);
    const std::string key = kttest::ReadFileBytes(key_path);
    Seal("two");
    // The second seal reuses the key: the file's bytes are unchanged.
    EXPECT_EQ(kttest::ReadFileBytes(key_path), key);
  }
}

TEST_F(SecretTest, ValuesThatThisKeyCannotOpenAreBadKeyState) {
  const std::string sealed = Seal("secret");
  std::string flipped_tag = sealed;
  flipped_tag.back() ^= 1;
  std::string flipped_body = sealed;
  flipped_body[30] ^= 0x40;
  std::string flipped_magic = sealed;
  flipped_magic[0] = 'X';
  // Empty, a bare four bytes, one byte short, one bit flipped at the end, in the middle and at the
  // start, and 100 bytes of 'A'.
  const std::string cases[] = {
      std::string(), std::string("KTs1"), sealed.substr(0, sealed.size() - 1),
      flipped_tag, flipped_body, flipped_magic, std::string(100, 'A')};
  for (const std::string& bad : cases) {
    std::string opened = "unchanged";
    EXPECT_EQ(UnprotectData(bad, &opened), NTE_BAD_KEY_STATE);
    EXPECT_EQ(opened, "unchanged");
  }
}

// No fixture here: each TempRoot provides its own root, so the two seals use different key files.
TEST(SecretAcrossRoots, AnotherMachineKeyOpensNothing) {
  std::string sealed;
  {
    kttest::TempRoot first;
    sealed = Seal("secret");
  }
  kttest::TempRoot second;
  std::string opened;
  // No key yet under this root: nothing can have been sealed here, and
  // looking does not make a key.
  EXPECT_EQ(UnprotectData(sealed, &opened), NTE_BAD_KEY_STATE);
  struct stat st;
  // The failed open made no key file.
  EXPECT_NE(::stat(second.File("machine.key").c_str(), &st), 0);
  // With a key of its own it still cannot open the other root's value.
  Seal("mine");
  EXPECT_EQ(UnprotectData(sealed, &opened), NTE_BAD_KEY_STATE);
}

TEST_F(SecretTest, DamagedKeyFileIsAnErrorNotALostSecret) {
  const std::string sealed = Seal("secret");
  // A five-byte key file makes both calls fail with ERROR_INVALID_DATA, not with the bad-key
  // result a wrong value gives.
  kttest::WriteFileBytes(root_.File("machine.key"), "short");
  std::string out;
  EXPECT_EQ(UnprotectData(sealed, &out), win::ERROR_INVALID_DATA);
  EXPECT_EQ(ProtectData("x", &out), win::ERROR_INVALID_DATA);
}

TEST_F(SecretTest, ConcurrentFirstUseAgreesOnOneKey) {
  constexpr int kThreads = 8;
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // All eight threads seal before any key exists; their results are ignored here. Every value
    // has to open afterwards with the one key then on disk, which holds only if all threads agreed
    // on it.
    threads.emplace_back(
        [&sealed, i] { (void)ProtectData("value" + std::to_string(i), &sealed[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    std::string opened;
    ASSERT_EQ(UnprotectData(sealed[i], &opened), win::ERROR_SUCCESS) << i;
    EXPECT_EQ(opened, "value" + std::to_string(i));
  }
}

}  // namespace
