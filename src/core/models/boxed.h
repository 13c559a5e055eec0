#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace znt {

// An optional record held on the heap: used like std::optional (test, *, ->, reset, assign
// a value or std::nullopt) and copied deeply, so a record that owns it owns its own copy.
// Large nested records that are often absent take one pointer in their owner this way,
// which keeps long lists of their owners small.
template <typename T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Boxed(std::optional<T> value) : p_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    Boxed(const Boxed& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other)
    {
        if (this != &other)
            p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t)
    {
        p_.reset();
        return *this;
    }
    Boxed& operator=(T value)
    {
        p_ = std::make_unique<T>(std::move(value));
        return *this;
    }

    bool has_value() const { return bool(p_); }
    explicit operator bool() const { return bool(p_); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T& emplace() { p_ = std::make_unique<T>(); return *p_; }
    void reset() { p_.reset(); }

private:
    std::unique_ptr<T> p_;
};

} // namespace znt
