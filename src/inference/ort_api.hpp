#pragma once
// Our own view of the ONNX Runtime C API, version 24: opaque handle types, the
// few enumeration values we pass, and a table of the entries we call, each
// taken from its slot in the runtime's function table. Only what we use is
// declared; the slot numbers are fixed by the published ABI.

#include <cstddef>
#include <cstdint>

namespace olix::inference::ort {

inline constexpr std::uint32_t API_VERSION = 24;

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtMemoryInfo;
struct OrtAllocator;

// Element types of a tensor, numbered as the runtime numbers them.
enum class ElementType : int {
    Undefined = 0,
    Float = 1,
    UInt8 = 2,
    Int8 = 3,
    UInt16 = 4,
    Int16 = 5,
    Int32 = 6,
    Int64 = 7,
    String = 8,
    Bool = 9,
    Float16 = 10,
    Double = 11,
};

// Kinds of value (tensor, sequence, map, ...), as the runtime numbers them.
enum class ValueKind : int { Unknown = 0, Tensor = 1, Sequence = 2, Map = 3 };

inline constexpr int LOGGING_LEVEL_WARNING = 2;
inline constexpr int GRAPH_OPTIMIZATION_BASIC = 1;
inline constexpr int ARENA_ALLOCATOR = 1;
inline constexpr int MEM_TYPE_DEFAULT = 0;

// What OrtGetApiBase returns: a way to the versioned table and the version text.
struct ApiBase {
    const void* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

using Status = OrtStatus*;

// Typed entries of the runtime's table that this program calls.
struct Api {
    const char* (*GetErrorMessage)(const OrtStatus*);
    Status (*CreateEnv)(int log_level, const char* log_id, OrtEnv** out);
    Status (*CreateSession)(const OrtEnv*, const char* model_path, const OrtSessionOptions*,
                            OrtSession** out);
    Status (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                  const OrtValue* const* inputs, std::size_t input_count,
                  const char* const* output_names, std::size_t output_count, OrtValue** outputs);
    Status (*CreateSessionOptions)(OrtSessionOptions** out);
    Status (*SetSessionGraphOptimizationLevel)(OrtSessionOptions*, int level);
    Status (*SetIntraOpNumThreads)(OrtSessionOptions*, int threads);
    Status (*SetInterOpNumThreads)(OrtSessionOptions*, int threads);
    Status (*AddSessionConfigEntry)(OrtSessionOptions*, const char* key, const char* value);
    Status (*AddFreeDimensionOverrideByName)(OrtSessionOptions*, const char* name,
                                             std::int64_t value);
    Status (*SessionGetInputCount)(const OrtSession*, std::size_t* out);
    Status (*SessionGetOutputCount)(const OrtSession*, std::size_t* out);
    Status (*SessionGetInputTypeInfo)(const OrtSession*, std::size_t index, OrtTypeInfo** out);
    Status (*SessionGetInputName)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);
    Status (*SessionGetOutputName)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);
    Status (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data,
                                             std::size_t data_bytes, const std::int64_t* shape,
                                             std::size_t rank, ElementType, OrtValue** out);
    Status (*GetTensorMutableData)(OrtValue*, void** out);
    Status (*CastTypeInfoToTensorInfo)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo** out);
    Status (*GetOnnxTypeFromTypeInfo)(const OrtTypeInfo*, ValueKind* out);
    Status (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, ElementType* out);
    Status (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
    Status (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t* dims,
                            std::size_t count);
    Status (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
    Status (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
    Status (*GetValueType)(const OrtValue*, ValueKind* out);
    Status (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, OrtMemoryInfo** out);
    Status (*AllocatorFree)(OrtAllocator*, void* pointer);
    Status (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);
    void (*ReleaseEnv)(OrtEnv*);
    void (*ReleaseStatus)(OrtStatus*);
    void (*ReleaseMemoryInfo)(OrtMemoryInfo*);
    void (*ReleaseSession)(OrtSession*);
    void (*ReleaseValue)(OrtValue*);
    void (*ReleaseTypeInfo)(OrtTypeInfo*);
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);
    void (*ReleaseSessionOptions)(OrtSessionOptions*);
};

// Fills the table from the runtime's array of entries (the version-24 layout).
Api bind_api(const void* const* slots);

}  // namespace olix::inference::ort
