#pragma once

#include <QCoroTask>

namespace testing_support {

// Runs a coroutine to its end inside a nested event loop and gives its result (or rethrows).
template <typename T>
T run(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace testing_support
