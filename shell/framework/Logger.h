// The framework's named loggers.
#pragma once

#include "shell/framework/MaridonApi.h"

namespace sof {
namespace framework {

class MARIDON_API Logger {
 public:
  virtual ~Logger();

  // "%1" and "%2" in a format stand for argument 1 and argument 2. A null
  // argument stands for the empty text.
  virtual void log(int level, const XChar* message);
  virtual void log(int level, const XChar* format, const XChar* argument1, const XChar* argument2);
  virtual void log(int level, const XChar* format, const XChar* argument1);

  const CString& getName() const noexcept { return m_strName; }

 protected:
  friend class LoggerFactory;
  explicit Logger(const CString& name);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  void write(int level, const XChar* format, int argumentCount, const XChar* argument1, const XChar* argument2);

  CString m_strName;
};

class MARIDON_API LoggerFactory {
 public:
  // The logger of that name, made on first request; it stays valid while the
  // framework is loaded. Safe to call from several threads.
  static Logger& getLogger(const XChar* name);
};

}  // namespace framework
}  // namespace sof
