// Each curl_* function the code calls resolves its counterpart in the
// library at its first call. When the library cannot be opened, every call
// fails the way libcurl reports a failed set-up, and curl_easy_strerror
// names the reason.
#define CURL_DISABLE_TYPECHECK
#include "net/CurlLibrary.h"

#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>

namespace {

// The versioned name is the one a runtime installation provides; the plain "libcurl.so" usually
// comes with the development files.
constexpr const char *CurlSoName = "libcurl.so.4";

// The outcome of the one attempt to open the library: either Handle is set and Error is empty, or
// Handle is null and Error holds the reason.
struct TLibrary
{
    void *Handle = nullptr;
    QByteArray Error;
};

const TLibrary &Library()
{
    // A local static is initialised once even when several threads arrive together. The outcome
    // lasts for the whole process: a failed open is not tried again, and the library is not
    // closed, so resolved pointers stay valid.
    static const TLibrary Lib = [] {
        TLibrary l;
        // RTLD_NOW lets an unresolved symbol fail here rather than in the middle of a transfer;
        // RTLD_LOCAL keeps the library's curl_* names out of the global lookup, apart from those
        // defined below.
        l.Handle = dlopen(CurlSoName, RTLD_NOW | RTLD_LOCAL);
        if (!l.Handle) {
            l.Error = QByteArray("Cannot load ") + CurlSoName + ": " + dlerror();
            return l;
        }
        // Set up once, here, before any thread makes a handle: a handle's
        // own set-up on first use is not safe with two threads at once.
        using TGlobalInit = CURLcode (*)(long);
        // Looked up with dlsym directly: Resolve would call Library() again while its static is
        // still being initialised.
        if (auto init = reinterpret_cast<TGlobalInit>(dlsym(l.Handle, "curl_global_init")))
            init(CURL_GLOBAL_DEFAULT);
        return l;
    }();
    return Lib;
}

template <class Fn>
Fn Resolve(const char *Name)
{
    // Null both when the library did not open and when it lacks the function, so the callers' one
    // test of Fn covers both.
    void *h = Library().Handle;
    return h ? reinterpret_cast<Fn>(dlsym(h, Name)) : nullptr;
}

// The library's own function of this name, resolved once.
#define VX_CURL_FN(name) static const auto Fn = Resolve<decltype(&name)>(#name)

} // namespace

bool CurlLibraryLoaded(QString *Error)
{
    // Asking is enough to load the library, if no call has done so before.
    const TLibrary &l = Library();
    if (Error)
        *Error = QString::fromLocal8Bit(l.Error);
    return l.Handle != nullptr;
}

extern "C" {

curl_version_info_data *curl_version_info(CURLversion v)
{
    VX_CURL_FN(curl_version_info);
    return Fn ? Fn(v) : nullptr;
}

const char *curl_easy_strerror(CURLcode code)
{
    VX_CURL_FN(curl_easy_strerror);
    // The text belongs to the static TLibrary, so the pointer stays valid after the return, as
    // callers of curl_easy_strerror expect.
    return Fn ? Fn(code) : Library().Error.constData();
}

CURL *curl_easy_init(void)
{
    VX_CURL_FN(curl_easy_init);
    return Fn ? Fn() : nullptr;
}

// The value's type follows from the option's number range, as libcurl
// itself reads it.
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    using TSetopt = CURLcode (*)(CURL *, CURLoption, ...);
    static const auto Fn = Resolve<TSetopt>("curl_easy_setopt");
    if (!Fn)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    CURLcode rc;
    // va_arg must name the type the caller really passed, so the ranges are tested in rising
    // order: CURLOPT_TIMEOUT (13) is read as long, CURLOPT_URL (10002) as a pointer,
    // CURLOPT_WRITEFUNCTION (20011) as a function pointer and CURLOPT_INFILESIZE_LARGE (30115) as
    // curl_off_t. A number option therefore needs a long argument, not a plain int.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = Fn(curl, option, va_arg(ap, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = Fn(curl, option, va_arg(ap, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = Fn(curl, option, va_arg(ap, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        rc = Fn(curl, option, va_arg(ap, curl_off_t));
    else
        rc = Fn(curl, option, va_arg(ap, void *));
    va_end(ap);
    return rc;
}

// Every value getinfo writes goes through a pointer.
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    using TGetinfo = CURLcode (*)(CURL *, CURLINFO, ...);
    static const auto Fn = Resolve<TGetinfo>("curl_easy_getinfo");
    if (!Fn)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    const CURLcode rc = Fn(curl, info, va_arg(ap, void *));
    va_end(ap);
    return rc;
}

CURLcode curl_easy_perform(CURL *curl)
{
    VX_CURL_FN(curl_easy_perform);
    return Fn ? Fn(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL *curl)
{
    VX_CURL_FN(curl_easy_cleanup);
    // Without the library curl_easy_init gave no handle, so there is nothing to release.
    if (Fn)
        Fn(curl);
}

void curl_easy_reset(CURL *curl)
{
    VX_CURL_FN(curl_easy_reset);
    if (Fn)
        Fn(curl);
}

struct curl_slist *curl_slist_append(struct curl_slist *list, const char *data)
{
    VX_CURL_FN(curl_slist_append);
    // On null the old list is unchanged and still the caller's to free; assigning the result
    // straight to the only pointer would lose it.
    return Fn ? Fn(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist *list)
{
    VX_CURL_FN(curl_slist_free_all);
    if (Fn)
        Fn(list);
}

CURLM *curl_multi_init(void)
{
    VX_CURL_FN(curl_multi_init);
    return Fn ? Fn() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *easy)
{
    VX_CURL_FN(curl_multi_add_handle);
    // The multi codes have no twin of CURLE_FAILED_INIT; a bad handle fits, since curl_multi_init
    // returned null.
    return Fn ? Fn(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *easy)
{
    VX_CURL_FN(curl_multi_remove_handle);
    return Fn ? Fn(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    VX_CURL_FN(curl_multi_perform);
    // On the failure path *running is not written, so the code must be checked before the count is
    // used.
    return Fn ? Fn(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int *ret)
{
    VX_CURL_FN(curl_multi_poll);
    return Fn ? Fn(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_timeout(CURLM *multi, long *milliseconds)
{
    VX_CURL_FN(curl_multi_timeout);
    return Fn ? Fn(multi, milliseconds) : CURLM_BAD_HANDLE;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *msgs_in_queue)
{
    VX_CURL_FN(curl_multi_info_read);
    // Null also means "no more messages", so a loop that reads them simply ends.
    return Fn ? Fn(multi, msgs_in_queue) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    VX_CURL_FN(curl_multi_cleanup);
    return Fn ? Fn(multi) : CURLM_BAD_HANDLE;
}

curl_mime *curl_mime_init(CURL *easy)
{
    VX_CURL_FN(curl_mime_init);
    return Fn ? Fn(easy) : nullptr;
}

void curl_mime_free(curl_mime *mime)
{
    VX_CURL_FN(curl_mime_free);
    if (Fn)
        Fn(mime);
}

curl_mimepart *curl_mime_addpart(curl_mime *mime)
{
    VX_CURL_FN(curl_mime_addpart);
    return Fn ? Fn(mime) : nullptr;
}

CURLcode curl_mime_data(curl_mimepart *part, const char *data, size_t datasize)
{
    VX_CURL_FN(curl_mime_data);
    return Fn ? Fn(part, data, datasize) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart *part, const char *filename)
{
    VX_CURL_FN(curl_mime_filedata);
    return Fn ? Fn(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart *part, const char *filename)
{
    VX_CURL_FN(curl_mime_filename);
    return Fn ? Fn(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart *part, const char *mimetype)
{
    VX_CURL_FN(curl_mime_type);
    return Fn ? Fn(part, mimetype) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_encoder(curl_mimepart *part, const char *encoding)
{
    VX_CURL_FN(curl_mime_encoder);
    return Fn ? Fn(part, encoding) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_subparts(curl_mimepart *part, curl_mime *subparts)
{
    VX_CURL_FN(curl_mime_subparts);
    // On success the part owns subparts and frees them with itself; after a failure they are still
    // the caller's to free.
    return Fn ? Fn(part, subparts) : CURLE_FAILED_INIT;
}

} // extern "C"
