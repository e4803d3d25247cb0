// OpenSSL's entry points, forwarded to libssl and libcrypto opened on first use: the WebSocket
// client's TLS and file digests need them, a start does not. libcurl brings its own copy of the
// same libraries in; a second open finds them loaded.
#ifndef _WIN32  // Windows links OpenSSL statically
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/library_loader.hpp"

namespace {

// The second string is the file name the dynamic loader searches for, with the major ABI number of
// OpenSSL 3 in it. The headers this file is compiled against have to belong to that same major
// version, since callers build their calls, constants and macros from those headers while the code
// that runs comes from the opened library.
constexpr zelk::platform::SharedLibrary kSSLLibrary{"the TLS library", "libssl.so.3"};
// Must stay on the same major number as the TLS library above, because objects cross between the
// two: SSL_CTX_get_cert_store comes from libssl and its X509_STORE is then filled by
// X509_STORE_add_cert from libcrypto. The error queue is shared in the same way: a failed SSL call
// leaves its reason where ERR_get_error, a libcrypto function, reads it.
constexpr zelk::platform::SharedLibrary kCryptoLibrary{"the cryptography library", "libcrypto.so.3"};

}  // namespace

// Binds an entry to libssl. The parameter list and the argument list each come in their own
// parentheses, so that their commas do not split them into more macro arguments: SSL_set_fd passes
// (SSL * s, int fd) as params and (s, fd) as args. The two lists must agree in order, and the
// return type and parameters must match the OpenSSL header.
#define ZELK_SSL(ret, name, params, args) ZELK_FORWARD(kSSLLibrary, ret, name, params, args)
// The same for libcrypto. A function has to be listed under the library that exports it: the X509,
// BIO, EVP, ERR and RAND names belong here, even where only TLS code uses them.
#define ZELK_CRYPTO(ret, name, params, args) ZELK_FORWARD(kCryptoLibrary, ret, name, params, args)

// libssl. Several of the header's "functions" are macros over SSL_ctrl and SSL_CTX_ctrl.
ZELK_SSL(const SSL_METHOD*, TLS_client_method, (void), ())
ZELK_SSL(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth))
ZELK_SSL(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
ZELK_SSL(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg))
ZELK_SSL(uint64_t, SSL_CTX_set_options, (SSL_CTX * ctx, uint64_t op), (ctx, op))
ZELK_SSL(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb cb), (ctx, mode, cb))
ZELK_SSL(X509_STORE*, SSL_CTX_get_cert_store, (const SSL_CTX* ctx), (ctx))
ZELK_SSL(SSL*, SSL_new, (SSL_CTX * ctx), (ctx))
ZELK_SSL(void, SSL_free, (SSL * ssl), (ssl))
ZELK_SSL(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg))
ZELK_SSL(int, SSL_set_fd, (SSL * s, int fd), (s, fd))
ZELK_SSL(int, SSL_set1_host, (SSL * s, const char* hostname), (s, hostname))
ZELK_SSL(X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), (ssl))
ZELK_SSL(int, SSL_connect, (SSL * ssl), (ssl))
ZELK_SSL(int, SSL_read_ex, (SSL * ssl, void* buf, size_t num, size_t* got), (ssl, buf, num, got))
ZELK_SSL(int, SSL_write_ex, (SSL * s, const void* buf, size_t num, size_t* written),
         (s, buf, num, written))
ZELK_SSL(int, SSL_get_error, (const SSL* s, int ret), (s, ret))
ZELK_SSL(long, SSL_get_verify_result, (const SSL* ssl), (ssl))
ZELK_SSL(int, SSL_pending, (const SSL* s), (s))
ZELK_SSL(int, SSL_shutdown, (SSL * s), (s))

// libcrypto.
ZELK_CRYPTO(unsigned long, ERR_get_error, (void), ())
ZELK_CRYPTO(unsigned long, ERR_peek_error, (void), ())
ZELK_CRYPTO(void, ERR_clear_error, (void), ())
ZELK_CRYPTO(void, ERR_error_string_n, (unsigned long e, char* buf, size_t len), (e, buf, len))
ZELK_CRYPTO(const char*, ERR_reason_error_string, (unsigned long e), (e))
ZELK_CRYPTO(BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))
ZELK_CRYPTO(int, BIO_free, (BIO * a), (a))
ZELK_CRYPTO(X509*, PEM_read_bio_X509, (BIO * bp, X509** x, pem_password_cb* cb, void* u),
            (bp, x, cb, u))
ZELK_CRYPTO(void, X509_free, (X509 * x), (x))
ZELK_CRYPTO(int, X509_STORE_add_cert, (X509_STORE * store, X509* x), (store, x))
ZELK_CRYPTO(int, X509_STORE_set_default_paths, (X509_STORE * store), (store))
ZELK_CRYPTO(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * param, const char* ip),
            (param, ip))
ZELK_CRYPTO(const char*, X509_verify_cert_error_string, (long n), (n))
ZELK_CRYPTO(int, RAND_bytes, (unsigned char* buf, int num), (buf, num))
ZELK_CRYPTO(const EVP_MD*, EVP_sha1, (void), ())
ZELK_CRYPTO(const EVP_MD*, EVP_sha256, (void), ())
ZELK_CRYPTO(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
ZELK_CRYPTO(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
ZELK_CRYPTO(int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl),
            (ctx, type, impl))
ZELK_CRYPTO(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t n), (ctx, d, n))
ZELK_CRYPTO(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s),
            (ctx, md, s))
ZELK_CRYPTO(int, EVP_Digest,
            (const void* data, size_t n, unsigned char* md, unsigned int* size, const EVP_MD* type,
             ENGINE* impl),
            (data, n, md, size, type, impl))
#endif
