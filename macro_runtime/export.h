#ifndef MACRO_RUNTIME_EXPORT_H
#define MACRO_RUNTIME_EXPORT_H

// Plug-ins are built with hidden visibility; only names marked MACRO_EXPORT (and listed in the
// plug-in's version script) reach the runtime. Plug-ins also link with -Bsymbolic, so their own
// calls and their reads of macroID and g_Errno never bind to another plug-in's copies.
#if defined(__GNUC__)
#define MACRO_EXPORT __attribute__((visibility("default")))
#else
#define MACRO_EXPORT
#endif

// Marks an API function that writes or sends (a variable, a port, a socket, the CAN bus, the
// database, the screen, another macro's start): a call of it is a point of mutation testing,
// removed (panelsim-mutation-points, which parses with clang). Other compilers see nothing.
#define MACRO_WRITES_ANNOTATION "macro_writes"
#if defined(__clang__)
#define MACRO_WRITES __attribute__((annotate(MACRO_WRITES_ANNOTATION)))
#else
#define MACRO_WRITES
#endif

#ifdef __cplusplus
#define MACRO_EXTERN_C_BEGIN extern "C" {
#define MACRO_EXTERN_C_END }
#define MACRO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define MACRO_EXTERN_C_BEGIN
#define MACRO_EXTERN_C_END
#define MACRO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif
