#pragma once
// The interface's own documents, carried inside the program: the OpenAPI
// description, the German developer documentation and its HTML page.

#include <cstdint>
#include <string>
#include <string_view>

namespace lr {

std::string_view api_openapi_text();
std::string_view api_markdown_text();
std::string_view api_page_text();

// Every "127.0.0.1:47931" (left to right, without overlap) with the actual port.
std::string docs_with_address(std::uint16_t port, std::string_view text);

}  // namespace lr
