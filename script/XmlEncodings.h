// Encodings of function tables that libxml2 reads through the system. On
// POSIX systems libxml2 has iconv, which knows them all; on Windows it is
// built without it, and the Chinese encodings that tables are written in
// are given to it here, through the code pages: GB18030 (54936) and GBK
// (936, also for GB2312 and CP936, as iconv reads GB2312).
#pragma once

namespace kqscli {

// Makes those encodings known to libxml2; any number of times, from any
// thread.
#ifdef _WIN32
void RegisterSystemEncodings();
#else
inline void RegisterSystemEncodings() {}
#endif

}  // namespace kqscli
