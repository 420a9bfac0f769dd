// A visitor made of several lambdas, one per alternative of a std::variant.
#pragma once

namespace identsrv {

template <class... T>
struct Overloaded : T... {
    using T::operator()...;
};
template <class... T>
Overloaded(T...) -> Overloaded<T...>;

}  // namespace identsrv
