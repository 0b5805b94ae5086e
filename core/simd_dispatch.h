// SPDX-License-Identifier: GPL-3.0-or-later
// How the signal core's vector kernels are built for more than one instruction set.
//
// Each vector kernel (an always-inlined body) is built twice on x86-64 by Kernel<Body>, for AVX2
// and for the baseline SSE2, and the first call of Kernel<Body>::Run picks the AVX2 build where
// the processor and the system support it. Both builds run the same IEEE operations in the same order (no FMA), so their
// results are identical. The choice is a plain function pointer, not an ifunc, whose resolver
// would run before the sanitizers' runtimes are ready.
#pragma once

#if defined(__x86_64__) && NIMBREL_SIMD_CLONES
#define NIMBREL_AVX2_BUILDS 1
#define NIMBREL_AVX2 __attribute__((target("avx2")))
#else
#define NIMBREL_AVX2_BUILDS 0
#endif

namespace nimbrel {

template <auto Body>
struct Kernel;

template <class... Args, void (*Body)(Args...)>
struct Kernel<Body> {
#if NIMBREL_AVX2_BUILDS
    NIMBREL_AVX2 static void BuiltForAvx2(Args... args) { Body(args...); }
#endif
    static void BuiltForBaseline(Args... args) { Body(args...); }

    static void Run(Args... args) {
#if NIMBREL_AVX2_BUILDS
        static const auto kernel = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") ? &BuiltForAvx2 : &BuiltForBaseline;
        }();
#else
        constexpr auto kernel = &BuiltForBaseline;
#endif
        kernel(args...);
    }
};

}  // namespace nimbrel
