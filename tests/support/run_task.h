#pragma once

#include "error.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <exception>
#include <optional>
#include <type_traits>

namespace testing_support {

// Runs a coroutine to its end inside a nested event loop and gives its result (or rethrows
// what it threw). QCoro::waitFor is not used: when the coroutine throws it never leaves its
// loop, so a failing call would hang the test.
template <typename T>
T run(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto drive = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<void> driver = drive();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The message a call fails with (znt::Error); nothing when it succeeds.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T>&& task)
{
    try {
        run(std::move(task));
    } catch (const znt::Error& e) {
        return e.message();
    }
    return std::nullopt;
}

} // namespace testing_support
