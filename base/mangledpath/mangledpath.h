// Module paths from the symbol names of the second supported compiler.
//
// That compiler's function names carry no "/": it spells a module path
// either in an old form, with "_" for every "/" ("brisko3_base_flag.F"), or
// in a new form that escapes characters as ".." followed by "z" and two,
// "u" and four, or "U" and eight hexadecimal digits
// ("brisko3..z2fbase..z2fflag.F"). Both turn back into a slash path:
//
//   std::string path = brisko::mangledpath::DemanglePackagePath(
//       "brisko3..z2fbase..z2fflag.F");  // "brisko3/base/flag.F"
//
// None of these operations fails; a name that cannot be demangled comes
// back as it was given.
#ifndef BRISKO_BASE_MANGLEDPATH_MANGLEDPATH_H_
#define BRISKO_BASE_MANGLEDPATH_MANGLEDPATH_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisko::mangledpath {

// The 12-byte prefix that marks a name in the new form.
inline constexpr std::string_view kNewFormPrefix = "brisko3..z2f";

// HasMangledPackagePath(name): `name` begins with kNewFormPrefix.
//
//   HasMangledPackagePath("brisko3..z2fa.F")  // true
bool HasMangledPackagePath(std::string_view name);

// DemanglePackagePath(mangled_name): NewDemangle(mangled_name) for a name in
// the new form (HasMangledPackagePath), OldDemangle(mangled_name) otherwise.
//
//   DemanglePackagePath("brisko3_base_flag.F")  // "brisko3/base/flag.F"
std::string DemanglePackagePath(std::string_view mangled_name);

// NewDemangle(mangled_name) decodes the escapes of the new form. Two dots
// followed by "z" and at least two more bytes, "u" and at least four, or "U"
// and at least eight start an escape; its digits are read as a hexadecimal
// number (see internal::hexDigitsToRune) and the character with that code
// is appended in UTF-8, or U+FFFD when the number is no valid character
// code (negative, a surrogate, or above U+10FFFF). Every other byte is
// appended as the character with that code, so bytes 0x80 to 0xFF become
// the two-byte UTF-8 forms of U+0080 to U+00FF.
//
// When an escape's digits form no number in the signed 32-bit range, or the
// number is 0xFFFD, the whole input is returned unchanged.
//
//   NewDemangle("brisko3..z2fa..u00e9")  // "brisko3/a\u00e9"
//   NewDemangle("brisko3..z2fa..z4")     // "brisko3/a..z4": too short
//   NewDemangle("brisko3..z2fa..zZZ")    // unchanged: "ZZ" is no number
std::string NewDemangle(std::string_view mangled_name);

// OldDemangle(mangled_name) replaces every "_" with "/".
//
//   OldDemangle("brisko3_base_flag.F")  // "brisko3/base/flag.F"
std::string OldDemangle(std::string_view mangled_name);

namespace internal {

// hexDigitsToRune(digits): `digits` read as a hexadecimal number with an
// optional leading "+" or "-", or std::nullopt when a character is no
// hexadecimal digit, there are no digits, or the number lies outside the
// signed 32-bit range.
//
//   hexDigitsToRune("00e9")       // 0xE9
//   hexDigitsToRune("-1")         // -1
//   hexDigitsToRune("80000000")   // std::nullopt: too large
std::optional<int32_t> hexDigitsToRune(std::string_view digits);

}  // namespace internal
}  // namespace brisko::mangledpath

#endif  // BRISKO_BASE_MANGLEDPATH_MANGLEDPATH_H_
