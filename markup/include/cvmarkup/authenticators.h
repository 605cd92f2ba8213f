// Authenticators of vocabulary and language-pack files, the offline PIN check of a forum account and
// the protected form in which the web client keeps a user's password in the settings.
#pragma once

#include "cvmarkup/export.h"
#include "cvmarkup/xmltext.h"

#include <stdint.h>

// Inserts " cvncs:plain_authenticator='...'" then " cvncs:authenticator='...'" (each only when given,
// values escaped for the apostrophes) at the end of the root start tag found from offset start of the
// document's text. Returns the characters inserted; -1 when no root start tag is found (the document
// is then unchanged).
CVMARKUP_API int32_t CvMarkup_InsertAuthenticators(const char *plain, const char *signed_authenticator,
                                                   CV_XML_STRUCT_T *doc, int32_t start);

// Opens a signed authenticator (the decoded 128-byte RSA block) with the built-in public key, PKCS#1
// v1.5. out must hold 128 bytes; it receives the signed content followed by zeros. Returns 1 when the
// block opens; 0 when it does not (bad padding, wrong key, bad length), out then all zeros.
CVMARKUP_API int32_t CvMarkup_DeencryptAuthenticator(const uint8_t *block, int32_t length, uint8_t *out);

// Puts another RSA public key in place of the built-in one for every later opening: modulus and public
// exponent big-endian, as a deployment's own signing service or a test's key pair has them. A null
// modulus brings the built-in key back. Returns 1 when the key is in place; 0 when it cannot be made
// (the key in use is then unchanged).
CVMARKUP_API int32_t CvMarkup_SetAuthenticatorKey(const uint8_t *modulus, int32_t modulus_length,
                                                  const uint8_t *exponent, int32_t exponent_length);

// 1 when pin is the eight lower-case hexadecimal digits of the last four bytes of the SHA-1 digest of
// user followed by password; 0 when either is 65 bytes or longer or both are empty.
CVMARKUP_API int32_t CvMarkup_CheckPasswordPIN(const char *user, const char *password, const char *pin);

// Protects a password of at most 255 bytes for the settings, bound to the two key texts (the machine
// identifier and the user name) and sealed under the user's own random key, which is made on first
// use in the user's configuration folder. *out receives a tagged block with the base64 text; returns
// its characters. A null or too long password, or no usable key, gives 0 and a null *out.
CVMARKUP_API int32_t CvMarkup_EncryptPassword(const char *key_a, const char *key_b, const char *password, char **out);

// Opens a text made by CvMarkup_EncryptPassword with the same two key texts. *out receives a tagged copy
// of the password, or null when the text does not open (another key, other key texts, a changed text).
// With key_b null or empty, or a text too short or too long to be such a form, *out keeps its value.
CVMARKUP_API void CvMarkup_DecryptPassword(const char *key_a, const char *key_b, char **out, const char *scrambled);
