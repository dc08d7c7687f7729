/*
 * Checks how the request method decides between the header block alone and the whole page.
 * MethodOnly supplies the method with a fixed query, and responseFor returns everything
 * writeResponse wrote, after expecting it to report success.
 */
#include "page/Response.h"

#include "lib/MemoryPageStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MethodOnly final : public Environment {
public:
    explicit MethodOnly(const char* method) : method_(method) {}
    const char* lookup(const char* name) const override {
        // A null method_ passes through as an unset variable, which the list of other methods uses
        // for its last case.
        if (std::string_view(name) == "REQUEST_METHOD")
            return method_;
        return std::string_view(name) == "QUERY_STRING" ? "x=1" : nullptr;
    }

private:
    const char* method_;
};

std::string responseFor(const char* method) {
    std::string memory;
    MemoryPageStream page(memory);
    EXPECT_EQ(writeResponse(page, MethodOnly(method)), responseWritten);
    return memory;
}

TEST(Response, HeadGetsTheHeaderBlockAlone) {
    // Equality with the whole output, not just its start, shows that nothing follows the blank
    // line.
    EXPECT_EQ(responseFor("HEAD"), "Content-Type: text/html\n\n");
}

TEST(Response, EveryOtherMethodGetsTheWholePage) {
    // Methods are case-sensitive, and only the exact name counts.
    const char* const methods[] = {"GET",   "POST",   "head", "Head", "HEAD ",
                                   " HEAD", "HEADER", "HEA",  "",     nullptr};
    for (const char* method : methods) {
        const std::string page = responseFor(method);
        // Both ends are checked, so a page cut short fails as well.
        EXPECT_TRUE(page.starts_with("Content-Type: text/html\n\n<html>\n") &&
                    page.ends_with("</html>"))
            << "method \"" << (method ? method : "(unset)") << '"';
    }
}

} // namespace
