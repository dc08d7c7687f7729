#pragma once

// Where the page finds the request's variables. A lookup gives the value, the
// empty text for a variable set to nothing, or nullptr when it is not set.
// Names are looked up as given, never as patterns.
class Environment {
public:
    virtual ~Environment() = default;
    [[nodiscard]] virtual const char* lookup(const char* name) const = 0;
};

// The process's own environment; on Windows its lookup ignores letter case.
class ProcessEnvironment final : public Environment {
public:
    [[nodiscard]] const char* lookup(const char* name) const override;
};
