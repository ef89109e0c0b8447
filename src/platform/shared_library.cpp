#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

SharedLibrary::SharedLibrary(const char* name) : name_(name) {
    // RTLD_LOCAL: the library's symbols serve only the lookups below.
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        Fail(dlerror());
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : name_(std::move(other.name_)),
      handle_(std::exchange(other.handle_, nullptr)),
      error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        name_ = std::move(other.name_);
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedLibrary::Resolve(std::initializer_list<SharedFunction> table) {
    if (!ok()) {
        if (error_.empty()) {
            Fail("not opened");
        }
        return false;
    }
    for (const SharedFunction& function : table) {
        dlerror();  // a stale text must not describe this lookup
        void* address = dlsym(handle_, function.name_);
        if (address == nullptr) {
            // No function of ours is ever legitimately at address 0.
            const char* detail = dlerror();
            Fail(detail != nullptr ? detail
                                   : (std::string(function.name_) + ": not found").c_str());
            return false;
        }
        function.assign_(function.slot_, address);
    }
    return true;
}

void SharedLibrary::Fail(const char* detail) {
    error_ = "cannot load " + name_ + ": " + (detail != nullptr ? detail : "unknown error");
}
