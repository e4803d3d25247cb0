// fmt's compiled part, built into the program where fmt comes as a shared library only (the
// Linux distributions): the program then needs no C++ library at run time, so the C++ runtime
// is linked in too and a start loads neither (see CMakeLists.txt). These are the instantiations
// fmt's own format.cc makes for char; a different fmt version links its library instead.
#if defined(ZELK_FMT_COMPILED_IN)
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {
template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;
template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;
template void buffer<char>::append(const char*, const char*);
template void vformat_to(buffer<char>&, string_view, basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
