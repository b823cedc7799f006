// The HTTP methods the client sends.
#pragma once

#include <string_view>

namespace api {

enum class Method { Get, Post, Put, Patch, Delete };
std::string_view method_text(Method m);

}  // namespace api
