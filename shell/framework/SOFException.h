// The framework's exception class.
#pragma once

#include <exception>
#include <string>

#include "shell/framework/MaridonApi.h"

namespace sof {
namespace framework {

class MARIDON_API SOFException : public std::exception {
 public:
  explicit SOFException(const CString& message);
  ~SOFException() override;

  const CString& getMessage() const noexcept { return m_strMessage; }
  // The message as UTF-8.
  const char* what() const noexcept override;

 private:
  CString m_strMessage;
  std::string m_strUtf8;
};

}  // namespace framework
}  // namespace sof
