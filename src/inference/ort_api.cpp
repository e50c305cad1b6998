#include "inference/ort_api.hpp"

#include <cstring>

namespace olix::inference::ort {

namespace {

// The runtime's table is an array of function pointers; entry n sits at
// position n. Copying the bytes keeps us clear of object/function casts.
template <class Fn>
void take(const void* table, std::size_t slot, Fn& out) {
    static_assert(sizeof(Fn) == sizeof(void (*)()));
    std::memcpy(&out, static_cast<const unsigned char*>(table) + slot * sizeof(void (*)()),
                sizeof(Fn));
}

}  // namespace

Api bind_api(const void* const* slots) {
    const void* table = slots;
    Api api{};
    take(table, 2, api.GetErrorMessage);
    take(table, 3, api.CreateEnv);
    take(table, 7, api.CreateSession);
    take(table, 9, api.Run);
    take(table, 10, api.CreateSessionOptions);
    take(table, 23, api.SetSessionGraphOptimizationLevel);
    take(table, 24, api.SetIntraOpNumThreads);
    take(table, 25, api.SetInterOpNumThreads);
    take(table, 30, api.SessionGetInputCount);
    take(table, 31, api.SessionGetOutputCount);
    take(table, 33, api.SessionGetInputTypeInfo);
    take(table, 36, api.SessionGetInputName);
    take(table, 37, api.SessionGetOutputName);
    take(table, 49, api.CreateTensorWithDataAsOrtValue);
    take(table, 51, api.GetTensorMutableData);
    take(table, 55, api.CastTypeInfoToTensorInfo);
    take(table, 56, api.GetOnnxTypeFromTypeInfo);
    take(table, 60, api.GetTensorElementType);
    take(table, 61, api.GetDimensionsCount);
    take(table, 62, api.GetDimensions);
    take(table, 64, api.GetTensorShapeElementCount);
    take(table, 65, api.GetTensorTypeAndShape);
    take(table, 67, api.GetValueType);
    take(table, 69, api.CreateCpuMemoryInfo);
    take(table, 76, api.AllocatorFree);
    take(table, 78, api.GetAllocatorWithDefaultOptions);
    take(table, 92, api.ReleaseEnv);
    take(table, 93, api.ReleaseStatus);
    take(table, 94, api.ReleaseMemoryInfo);
    take(table, 95, api.ReleaseSession);
    take(table, 96, api.ReleaseValue);
    take(table, 98, api.ReleaseTypeInfo);
    take(table, 99, api.ReleaseTensorTypeAndShapeInfo);
    take(table, 100, api.ReleaseSessionOptions);
    take(table, 124, api.AddFreeDimensionOverrideByName);
    take(table, 130, api.AddSessionConfigEntry);
    return api;
}

}  // namespace olix::inference::ort
