// Feeds GCC's coverage instrumentation to libFuzzer's engine. GCC has no -fsanitize=fuzzer and
// its block tracing (-fsanitize-coverage=trace-pc) calls one function per basic block, which
// libFuzzer no longer takes itself; the link renames that call (--wrap) to the function below,
// which keeps edge counters the way libFuzzer keeps its own inline counters and hands them to it
// once at start. Comparison tracing (trace-cmp) goes to libFuzzer directly.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);

namespace {

// Edges hash into this many counters; collisions only blur coverage a little.
constexpr std::size_t slots = std::size_t(1) << 18;
alignas(64) std::uint8_t counters[slots];
// libFuzzer wants one (address, flags) pair per counter; the slot number stands for the address.
std::uintptr_t table[2 * slots];
// The block before, per thread, as AFL counts edges (a block pair, not a block).
thread_local std::uintptr_t previous;

struct Registration {
    Registration() {
        for (std::size_t i = 0; i < slots; ++i) table[2 * i] = i + 1;
        __sanitizer_cov_8bit_counters_init(counters, counters + slots);
        __sanitizer_cov_pcs_init(table, table + 2 * slots);
    }
};
// Before any other constructor of the program, so no block runs uncounted.
__attribute__((init_priority(101))) Registration registration;

}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__wrap___sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t here = (pc ^ (pc >> 18)) & (slots - 1);
    ++counters[here ^ previous];
    previous = here >> 1;
}

// GCC also traces floating-point comparisons, which libFuzzer does not take: nothing to learn.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
