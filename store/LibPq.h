/*
 * Gives the rest of the program libpq's functions through one struct of pointers, filled when the
 * library is first needed. One list of function names drives both the pointer members and their
 * binding, so a name added to the list gets a member and a binding together. loadLibPq() turns a
 * failed load into a Status worded for the operator. pq() then hands out the loaded struct, and
 * must only be called after loadLibPq() has succeeded.
 */
#pragma once
// libpq, loaded when the first catalogue on a server is named (engine/LazyLibrary.h): a program
// that only ever uses catalogue files never loads it, nor the TLS, Kerberos and LDAP libraries it
// pulls in.

#include <string>

#include <libpq-fe.h>

#include "engine/LazyLibrary.h"
#include "engine/Status.h"

namespace tagsmith {

// Every libpq function called through pq() has to appear in this list. It is expanded with one
// macro for the members and another for the binding, so the two stay in step; a function left out
// here has no member to call.
#define TAGSMITH_LIBPQ_FUNCTIONS(X)                                                                          \
    X(PQcancel)                                                                                              \
    X(PQclear)                                                                                               \
    X(PQcmdTuples)                                                                                           \
    X(PQconnectdbParams)                                                                                     \
    X(PQconnectionNeedsPassword)                                                                             \
    X(PQconninfoFree)                                                                                        \
    X(PQconninfoParse)                                                                                       \
    X(PQconsumeInput)                                                                                        \
    X(PQerrorMessage)                                                                                        \
    X(PQexec)                                                                                                \
    X(PQexecParams)                                                                                          \
    X(PQexecPrepared)                                                                                        \
    X(PQfinish)                                                                                              \
    X(PQflush)                                                                                               \
    X(PQfreeCancel)                                                                                          \
    X(PQfreemem)                                                                                             \
    X(PQgetCancel)                                                                                           \
    X(PQgetisnull)                                                                                           \
    X(PQgetlength)                                                                                           \
    X(PQgetResult)                                                                                           \
    X(PQgetvalue)                                                                                            \
    X(PQhost)                                                                                                \
    X(PQisBusy)                                                                                              \
    X(PQntuples)                                                                                             \
    X(PQport)                                                                                                \
    X(PQprepare)                                                                                             \
    X(PQputCopyData)                                                                                         \
    X(PQputCopyEnd)                                                                                          \
    X(PQresultErrorField)                                                                                    \
    X(PQresultStatus)                                                                                        \
    X(PQsendPrepare)                                                                                         \
    X(PQsendQueryParams)                                                                                     \
    X(PQsendQueryPrepared)                                                                                   \
    X(PQsetnonblocking)                                                                                      \
    X(PQsetNoticeProcessor)                                                                                  \
    X(PQsocket)                                                                                              \
    X(PQstatus)                                                                                              \
    X(PQtransactionStatus)

struct LibPq {
    static constexpr const char* kSoname = "libpq.so.5";
    // One pointer member per listed function, named as libpq names it, so callers write
    // pq().PQexec(...) as they would call libpq itself.
    TAGSMITH_LIBPQ_FUNCTIONS(TAGSMITH_LAZY_POINTER)
    std::string bind(void* library)
    {
        // Whatever the binding expansion leaves in `missing` is returned to lazyLibrary, which is
        // handed the opened library.
        std::string missing;
        TAGSMITH_LIBPQ_FUNCTIONS(TAGSMITH_LAZY_BIND)
        return missing;
    }
};

// Loads libpq; a failure names the library and the reason.
inline Status loadLibPq()
{
    std::string error;
    // `error` carries lazyLibrary's reason when the load or a binding fails. The message puts the
    // reason behind a sentence saying why the library was wanted at all.
    if (!lazyLibrary<LibPq>(error))
        return Status::failure("A catalogue on a PostgreSQL server needs the client library: " + error);
    // A default Status is success, which is what callers test for.
    return {};
}

// The loaded library: only after loadLibPq() has succeeded.
inline const LibPq& pq()
{
    std::string error;
    // This makes the same lazyLibrary call as loadLibPq and dereferences its result without
    // testing it, which is why a successful loadLibPq() has to come first; `error` is only filled
    // here, never read.
    return *lazyLibrary<LibPq>(error);
}

} // namespace tagsmith
