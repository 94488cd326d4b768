#include "platform/secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/root.h"

namespace platform {
namespace {

constexpr char kMagic[4] = {'K', 'T', 's', '1'};
constexpr std::size_t kMagicSize = sizeof(kMagic);
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kOverhead = kMagicSize + kNonceSize + kTagSize;

static_assert(kKeySize == 32, "the machine key file holds 32 bytes");

// The key in memory, wiped when it goes.
struct MachineKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~MachineKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

win::DWORD InitializeSodium() {
  return sodium_init() < 0 ? win::ERROR_GEN_FAILURE : win::ERROR_SUCCESS;
}

std::string KeyPath() { return RootFile("machine.key"); }

// Writes a new key, complete or not at all. Losing the race to another
// process is success: its key is the machine's.
win::DWORD CreateKey(const std::string& path) {
  MachineKey key;
  randombytes_buf(key.bytes.data(), key.bytes.size());
  const win::DWORD error = CreateRootFile(
      path, std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()),
      kGroupReadableFileMode);
  return error == win::ERROR_FILE_EXISTS ? win::ERROR_SUCCESS : error;
}

// Reads the machine key. ERROR_FILE_NOT_FOUND when the root has none yet.
win::DWORD ReadKey(const std::string& path, MachineKey* key) {
  FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return ErrnoToWin32(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ErrnoToWin32(errno);
  // A key file of any other shape was not written by CreateKey; sealing with
  // it would lock secrets to garbage, so it is refused outright.
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
    return win::ERROR_INVALID_DATA;
  }
  std::size_t got = 0;
  while (got < kKeySize) {
    const ssize_t n = ::read(fd.get(), key->bytes.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoToWin32(errno);
    if (n == 0) return win::ERROR_INVALID_DATA;
    got += static_cast<std::size_t>(n);
  }
  return win::ERROR_SUCCESS;
}

win::DWORD LoadOrCreateKey(MachineKey* key) {
  const std::string path = KeyPath();
  win::DWORD error = ReadKey(path, key);
  if (error != win::ERROR_FILE_NOT_FOUND) return error;
  error = CreateKey(path);
  if (error != win::ERROR_SUCCESS) return error;
  return ReadKey(path, key);
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* Bytes(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

}  // namespace

bool LooksProtected(std::string_view bytes) {
  return bytes.size() >= kOverhead &&
         std::memcmp(bytes.data(), kMagic, kMagicSize) == 0;
}

win::DWORD ProtectData(std::string_view data, std::string* sealed) {
  win::DWORD error = InitializeSodium();
  if (error != win::ERROR_SUCCESS) return error;
  InitializeRoot();
  MachineKey key;
  error = LoadOrCreateKey(&key);
  if (error != win::ERROR_SUCCESS) return error;

  std::string out(kOverhead + data.size(), '\0');
  std::memcpy(out.data(), kMagic, kMagicSize);
  unsigned char* nonce = Bytes(out) + kMagicSize;
  randombytes_buf(nonce, kNonceSize);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + kNonceSize, &written, Bytes(data), data.size(),
      Bytes(std::string_view(kMagic, kMagicSize)), kMagicSize, nullptr, nonce,
      key.bytes.data());
  out.resize(kMagicSize + kNonceSize + static_cast<std::size_t>(written));
  *sealed = std::move(out);
  return win::ERROR_SUCCESS;
}

win::DWORD UnprotectData(std::string_view sealed, std::string* data) {
  win::DWORD error = InitializeSodium();
  if (error != win::ERROR_SUCCESS) return error;
  if (!LooksProtected(sealed)) return NTE_BAD_KEY_STATE;
  InitializeRoot();
  MachineKey key;
  error = ReadKey(KeyPath(), &key);
  // No key under this root: the value was sealed somewhere else.
  if (error == win::ERROR_FILE_NOT_FOUND) return NTE_BAD_KEY_STATE;
  if (error != win::ERROR_SUCCESS) return error;

  const unsigned char* nonce = Bytes(sealed) + kMagicSize;
  const unsigned char* cipher = nonce + kNonceSize;
  const std::size_t cipher_size = sealed.size() - kMagicSize - kNonceSize;
  std::string out(cipher_size - kTagSize, '\0');
  unsigned long long opened = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          Bytes(out), &opened, nullptr, cipher, cipher_size,
          Bytes(std::string_view(kMagic, kMagicSize)), kMagicSize, nonce,
          key.bytes.data()) != 0) {
    return NTE_BAD_KEY_STATE;
  }
  out.resize(static_cast<std::size_t>(opened));
  *data = std::move(out);
  return win::ERROR_SUCCESS;
}

}  // namespace platform
