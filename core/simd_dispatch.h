// How the signal core's vector kernels are built for more than one instruction set.
//
// Each vector kernel is built twice on x86-64, for AVX2 (marked NIMBREL_AVX2) and for the baseline
// SSE2, and its first call picks the AVX2 build where the processor and the system support it
// (PickKernel). Both builds run the same IEEE operations in the same order (no FMA), so their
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

#if NIMBREL_AVX2_BUILDS
template <class Kernel>
Kernel PickKernel(Kernel avx2, Kernel baseline) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? avx2 : baseline;
}
#endif

}  // namespace nimbrel
