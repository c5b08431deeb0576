#pragma once

namespace comn {

// One process-wide instance of T, built on first use (thread-safe) and
// destroyed at exit.
template <class T>
class Singleton : public T {
  public:
    static Singleton& instance() {
        static Singleton object;
        return object;
    }

  private:
    Singleton() = default;
};

}  // namespace comn
