// CCodePageString: one text held at once in three forms, the system ANSI code
// page, UTF-16 and one chosen code page, so that a value read as bytes from a
// configuration document can go to wide-character Windows functions and to
// byte-oriented logging alike. Every configuration value travels in one.
//
// Either all three forms are present and hold the same text, or the holder is
// empty (code page 0). The accessors never return null: an empty holder gives
// empty strings. Emptiness is judged on the ANSI form.
#pragma once

#include <string>

namespace corvane {

class CCodePageString {
 public:
  // The empty holder.
  CCodePageString() = default;
  // From NUL-terminated bytes written in `codePage` (0 = system ANSI code
  // page); null gives the empty holder.
  CCodePageString(const char* text, unsigned int codePage);
  // From NUL-terminated UTF-16, to be held in `codePage` as well; null gives
  // the empty holder.
  CCodePageString(const wchar_t* text, unsigned int codePage);

  // Copies all three forms and the code page. A source that is empty, or
  // whose ANSI form is the empty string, makes the target empty.
  CCodePageString(const CCodePageString& other);
  CCodePageString& operator=(const CCodePageString& other);

  const char* GetAnsi() const { return ansi_.c_str(); }
  const wchar_t* GetWide() const { return wide_.c_str(); }
  const char* GetEncoded() const { return encoded_.c_str(); }
  unsigned int GetCodePage() const { return codePage_; }
  bool IsEmpty() const { return ansi_.empty(); }

 private:
  void Clear();

  std::string ansi_;
  std::wstring wide_;
  std::string encoded_;
  unsigned int codePage_ = 0;
};

}  // namespace corvane
