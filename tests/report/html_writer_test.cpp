#include "report/html_writer.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace quorvane {
namespace {

template <typename T>
constexpr bool writes_as_asset = requires(HtmlWriter w, T t) {
  w.asset(t);
};
template <typename T>
constexpr bool writes_as_markup = requires(HtmlWriter w, T t) {
  w.markup(t);
};
template <typename T>
constexpr bool writes_as_text = requires(HtmlWriter w, T t) {
  w.text(t);
};

// Raw markup comes only from literals and build-time assets: no text made at run time can be
// turned into either, nor handed to the writer as markup or as an asset.
static_assert(!std::is_constructible_v<Asset, std::string_view>);
static_assert(!std::is_constructible_v<Asset, const char*>);
static_assert(!std::is_constructible_v<Asset, std::string>);
static_assert(!std::is_constructible_v<Markup, std::string_view>);
static_assert(!std::is_constructible_v<Markup, const char*>);
static_assert(!writes_as_asset<std::string_view>);
static_assert(!writes_as_markup<std::string_view>);
static_assert(!writes_as_markup<std::string>);
static_assert(writes_as_text<std::string_view>);
static_assert(writes_as_asset<Asset>);

}  // namespace
}  // namespace quorvane
