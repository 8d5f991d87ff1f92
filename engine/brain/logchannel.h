#ifndef ENGINE_BRAIN_LOGCHANNEL_H
#define ENGINE_BRAIN_LOGCHANNEL_H

// Leveled log channels. Every engine module that logs defines its channel
// once, in one of its .cpp files:
//
//     BRAIN_LOG_CHANNEL(icc, "ICC", 0)
//
// which defines
//     int icc_GetLogLevel(void);
//     void icc_SetLogLevel(int level);
//     int icc_LogPrint(int level, const char *format, ...);
// and declares them in the module's header with BRAIN_LOG_CHANNEL_DECL(icc).
// A message of level n is written when the channel's level is n or more
// (level 0 always), through brain_LogPrint as "<TAG> " + the message on
// standard error. The print returns 0 either way.

#include <stdarg.h>

#include <atomic>

int brain_LogPrint(const char *tag, const char *format, va_list args);

#define BRAIN_LOG_CHANNEL_DECL(prefix)                                   \
    int prefix##_GetLogLevel(void);                                      \
    void prefix##_SetLogLevel(int level);                                \
    int prefix##_LogPrint(int level, const char *format, ...)            \
        __attribute__((format(printf, 2, 3)));

#define BRAIN_LOG_CHANNEL(prefix, tag, initial)                          \
    static std::atomic<int> prefix##_logLevel{initial};                  \
    int prefix##_GetLogLevel(void)                                       \
    {                                                                    \
        return prefix##_logLevel.load(std::memory_order_relaxed);        \
    }                                                                    \
    void prefix##_SetLogLevel(int level)                                 \
    {                                                                    \
        prefix##_logLevel.store(level, std::memory_order_relaxed);       \
    }                                                                    \
    int prefix##_LogPrint(int level, const char *format, ...)            \
    {                                                                    \
        if (prefix##_GetLogLevel() >= level) {                           \
            va_list args;                                                \
            va_start(args, format);                                      \
            brain_LogPrint(tag, format, args);                           \
            va_end(args);                                                \
        }                                                                \
        return 0;                                                        \
    }

#endif
