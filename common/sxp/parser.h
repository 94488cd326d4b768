// Reads a configuration XML file by streaming it through expat.
//
// The root object is current first; every element start and end goes to the
// current object (persist.h tells how objects hand over to their children).
// When an element ends whose name is the current object's class tag, that
// object is done and its parent is current again; when the root is done the
// parse stops. A root element of another name never pops the root: the parse
// then runs to the end of the file and succeeds.
//
// CR LF pairs in the file read as LF (files written on Windows read the same
// as ours), and expat turns every remaining CR into LF.
//
//   Settings settings;
//   SXP::CParser parser(&settings);
//   if (parser.Parse(path) != 0) ... parser.ErrorText() ...
//
// A CParser parses one file; build one per load.
#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/sxp/element.h"
#include "common/sxp/persist.h"

struct XML_ParserStruct;

namespace SXP {

class CParser final : public IParser {
 public:
  // Results of Parse besides an expat error: expat's codes 1 to 22 become 2
  // to 23, every higher code 24.
  static constexpr int kOk = 0;
  static constexpr int kCannotOpen = 1;
  static constexpr int kLastMappedError = 24;

  explicit CParser(IPersistObj* root);
  ~CParser();
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;

  // Parses the file (UTF-8 path): 0, 1 when it cannot be opened or read, or
  // the mapped expat error. The library itself never throws; an exception
  // thrown by an object's BeginElement or EndElement stops the parse and
  // leaves Parse once expat is released and every element freed.
  int Parse(const std::string& file_name);

  void ReadObject(IPersistObj* object) override;
  void Stop() override { stopped_ = true; }

  // The last failure: "No error", "Can't open file" or expat's text; line and
  // column are -1 unless expat reported them.
  const std::string& ErrorText() const { return error_text_; }
  int ErrorLine() const { return error_line_; }
  int ErrorColumn() const { return error_column_; }

 private:
  struct ExpatDeleter {
    void operator()(XML_ParserStruct* parser) const;
  };

  template <typename Handler>
  static void Guarded(void* user, Handler handler);
  static void OnStart(void* user, const char* name, const char** attributes);
  static void OnEnd(void* user, const char* name);
  static void OnText(void* user, const char* data, int length);

  void Start(const char* name, const char** attributes);
  void End(const char* name);
  void Text(const char* data, int length);
  // Feeds one chunk; false when expat reported an error.
  bool Feed(const char* data, std::size_t length, bool final);
  int Finish(int result);

  std::deque<IPersistObj*> objects_;
  std::deque<std::unique_ptr<CElement>> elements_;
  // Ended elements, reused by later starts.
  std::vector<std::unique_ptr<CElement>> spare_;
  std::unique_ptr<XML_ParserStruct, ExpatDeleter> expat_;
  bool stopped_ = false;
  std::exception_ptr handler_error_;
  int error_line_ = -1;
  int error_column_ = -1;
  std::string error_text_ = "No error";
};

}  // namespace SXP
