// A password an action keeps in the configuration file (Run As, Send Mail).
//
// In memory the password is plain text; in the file it is sealed with the
// machine key (platform/secret.h) and written as upper-case hexadecimal, two
// digits a byte, of its UTF-16 code units with a closing NUL. Sealing the
// same password twice gives two different texts.
//
// A stored text that does not open here (sealed on another machine or under
// another root, changed, or the key cannot be read by this account) costs
// that password alone: it loads as the empty password, the reason is kept
// for the log (common/actions/unreadablepasswords.h), and the stored text
// itself is kept too and written back byte for byte, so saving the
// configuration again never loses a password that may still open where it
// was sealed, or for an account that may read the key. Only setting a
// different password replaces it.
#pragma once

#include <string>

#include "platform/winerror.h"

class SealedPassword {
 public:
  // The sealed text of a password. A failure to seal raises Exception from
  // the Windows error (source runas, line 109).
  static std::wstring Protect(const std::wstring& password);
  // The password of a sealed text. A text this machine cannot open (sealed
  // elsewhere, changed, not hexadecimal) gives the empty password and sets
  // *unreadable when given; an empty text gives the empty password. Any other
  // failure (the key file unreadable) raises Exception from the Windows error
  // (line 135).
  static std::wstring Unprotect(const std::wstring& text, bool* unreadable = nullptr);
  // Whether a text has the form Protect gives; says nothing about whether it
  // opens here.
  static bool LooksSealed(const std::wstring& text);

  // The password: empty when none is stored, or when it could not be opened.
  const std::wstring& Text() const { return text_; }
  // A new password. Setting the one already held changes nothing, so an
  // editor that hands back the empty password of one that could not be
  // opened keeps its stored text.
  void Set(const std::wstring& password);

  // Takes the stored text of the element. With plain_text_allowed, a text
  // that is not sealed is the password itself (files from before passwords
  // were sealed); otherwise it is one that cannot be opened. Never raises.
  void Read(const std::wstring& stored, bool plain_text_allowed);
  // The text to store: the kept text of a password that could not be opened,
  // else the password sealed anew (raises as Protect).
  std::wstring Stored() const;

  // Why the stored password could not be opened when it was read:
  // ERROR_SUCCESS when it could (or none was stored); NTE_BAD_KEY_STATE when
  // this machine's key does not open it; another Windows error (5: the key
  // may not be read) otherwise, with the error's text in Failure().
  win::DWORD OpenError() const { return open_error_; }
  const std::wstring& Failure() const { return failure_; }
  bool Unreadable() const { return open_error_ != win::ERROR_SUCCESS; }

 private:
  std::wstring text_;
  // The stored text of a password that could not be opened; empty otherwise.
  std::wstring kept_;
  win::DWORD open_error_ = win::ERROR_SUCCESS;
  std::wstring failure_;
};
