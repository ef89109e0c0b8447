// A shared library opened at run time. What only some runs need (the HTTP
// client's libcurl and libproxy, with their own dependencies) is loaded by
// the first run that needs it, so that every other start is spared the
// dynamic loader's work on it.
#pragma once

#include <initializer_list>
#include <string>

// One function to look up: its name and the pointer that receives its
// address, typed as the library's header declares the function.
class SharedFunction {
public:
    template <typename F>
    SharedFunction(const char* name, F*& slot)
        : name_(name), slot_(&slot), assign_([](void* slot, void* address) {
              *static_cast<F**>(slot) = reinterpret_cast<F*>(address);
          }) {}

private:
    friend class SharedLibrary;
    const char* name_;
    void* slot_;
    void (*assign_)(void* slot, void* address);
};

// Owns one dlopen handle: the library is closed when its owner goes. An
// owner that lives to the end of the process (a worker may still be in the
// library then) must never be destroyed.
class SharedLibrary {
public:
    SharedLibrary() = default;
    // Opens `name` (a SONAME, looked up as the dynamic loader does) with
    // every symbol bound at once, so a library with a missing dependency
    // fails here, not in the middle of a call. See ok() and error().
    explicit SharedLibrary(const char* name);
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Looks up every function of `table`; false at the first one that is
    // missing (the slots before it are set, the rest untouched). False at
    // once when the library is not open.
    bool Resolve(std::initializer_list<SharedFunction> table);

    bool ok() const { return handle_ != nullptr && error_.empty(); }
    // Leaves the library open to the end of the process, for one whose code
    // runs until then (its threads, its exit handlers); this owner may go.
    void KeepOpen() { handle_ = nullptr; }
    // Why the library or one of its functions is not available:
    // "cannot load NAME: " and the dynamic loader's own text. Empty when ok.
    const std::string& error() const { return error_; }

private:
    void Fail(const char* detail);

    std::string name_;
    void* handle_ = nullptr;
    std::string error_;
};
