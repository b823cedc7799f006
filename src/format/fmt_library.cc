// fmt's compiled part, built from its installed headers into the program rather than loaded as a
// shared library: one library fewer for the loader to bind at every start, and the release program
// can carry its C++ runtime inside.
//
// Dragonbox looks its powers of ten up in the whole table (10 KiB) rather than rebuilding each from
// a compressed one: a third fewer instructions per float, which sensor messages have millions of.
#define FMT_USE_FULL_CACHE_DRAGONBOX 1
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
