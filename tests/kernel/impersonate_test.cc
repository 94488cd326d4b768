// Logon checks and per-thread impersonation (as root, with an account the
// test creates and removes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/exception.h"
#include "common/impersonate.h"
#include "common/user.h"
#include "platform/impersonation.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "tests/support/temp_root.h"

namespace {

bool RunCommand(const std::string& command) {
  // useradd and userdel refuse while another process holds the account
  // files' lock; tests of other areas may, so try again for a while.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system(command.c_str()) == 0) return true;
    usleep(100000);
  }
  return false;
}

class ImpersonateTest : public kttest::RootTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "impersonation needs root";
    if (access("/etc/pam.d/kestrune", R_OK) != 0) {
      GTEST_SKIP() << "the PAM service file /etc/pam.d/kestrune is not installed";
    }
    name_ = "ktimp" + std::to_string(getpid());
    ASSERT_TRUE(RunCommand("useradd -M -s /usr/sbin/nologin " + name_ + " 2>/dev/null"));
    created_ = true;
    ASSERT_TRUE(RunCommand("echo '" + name_ + ":" + password_ + "' | chpasswd"));
    folder_ = root_.File("shared");
    ASSERT_EQ(mkdir(folder_.c_str(), 0777), 0);
    chmod(folder_.c_str(), 0777);
    chmod(root_.Path().c_str(), 0755);
  }
  void TearDown() override {
    if (created_) RunCommand("userdel " + name_ + " 2>/dev/null");
  }

  uid_t OwnerOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-2);
  }
  void Touch(const std::string& path) { kttest::WriteFileBytes(path, "x"); }

  std::string name_;
  std::string password_ = "Pa55-word:with spaces";
  std::string folder_;
  bool created_ = false;
};

TEST_F(ImpersonateTest, LogonChecksThePassword) {
  User good(platform::FromUtf8(name_), L".", platform::FromUtf8(password_));
  EXPECT_EQ(good.account().name, name_);
  User empty_domain(platform::FromUtf8(name_), L"", platform::FromUtf8(password_));
  struct Case {
    std::wstring user, domain, password;
    std::uint32_t code;
  };
  const Case cases[] = {
      {platform::FromUtf8(name_), L".", L"wrong", 1326},
      {L"no-such-account-here", L".", L"x", 1326},
      {platform::FromUtf8(name_), L"ELSEWHERE", platform::FromUtf8(password_), 1355},
  };
  for (const Case& c : cases) {
    try {
      User user(c.user, c.domain, c.password);
      ADD_FAILURE() << "logged on: " << platform::ToUtf8(c.user);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Code(), c.code) << platform::ToUtf8(e.Message());
    }
  }
}

TEST_F(ImpersonateTest, OnlyTheCallingThreadActsAsTheAccount) {
  const User user(platform::FromUtf8(name_), L".", platform::FromUtf8(password_));
  const uid_t account = user.account().uid;
  const std::string service_only = root_.File("service-only");
  Touch(service_only);
  ASSERT_EQ(chmod(service_only.c_str(), 0600), 0);
  {
    Impersonate as(user);
    EXPECT_EQ(geteuid(), account);
    Touch(folder_ + "/as-account");
    std::unique_ptr<platform::ThreadHandle> other;
    ASSERT_EQ(platform::ThreadHandle::Start(
                  [&] {
                    EXPECT_EQ(geteuid(), 0u);
                    Touch(folder_ + "/other-thread");
                  },
                  &other),
              0u);
    (void)other->Join();
    {
      platform::ServiceIdentityScope service;
      EXPECT_EQ(geteuid(), 0u);
      Touch(folder_ + "/service-scope");
    }
    EXPECT_EQ(geteuid(), account);
    {
      Impersonate nested(user);  // a Run As inside a Run As
      EXPECT_EQ(geteuid(), account);
    }
    EXPECT_EQ(geteuid(), account);  // the outer impersonation goes on
    // The service's own files stay out of the account's reach. (access()
    // would ask with the real ids, which stay root.)
    const int fd = open(service_only.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(errno, EACCES);
    if (fd >= 0) close(fd);
  }
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_EQ(getegid(), 0u);
  EXPECT_EQ(OwnerOf(folder_ + "/as-account"), account);
  EXPECT_EQ(OwnerOf(folder_ + "/other-thread"), 0u);
  EXPECT_EQ(OwnerOf(folder_ + "/service-scope"), 0u);

  try {
    Impersonate as(user);
    throw Exception(L"child action failed");
  } catch (const Exception&) {
  }
  EXPECT_EQ(geteuid(), 0u);
  EXPECT_FALSE(platform::IsImpersonating());
  Touch(folder_ + "/after");
  EXPECT_EQ(OwnerOf(folder_ + "/after"), 0u);
}

}  // namespace
