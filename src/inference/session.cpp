#include "inference/session.hpp"

#include <sys/stat.h>

#include <initializer_list>
#include <limits>
#include <memory>
#include <thread>

#include "common/try.hpp"
#include "inference/ort_runtime.hpp"

namespace olix::inference {

namespace {

template <class T>
constexpr ElementType element_type_of() {
    if constexpr (std::is_same_v<T, float>) {
        return ElementType::Float;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return ElementType::Int32;
    } else {
        static_assert(std::is_same_v<T, std::int64_t>);
        return ElementType::Int64;
    }
}

std::string type_name(ElementType type) {
    switch (type) {
        case ElementType::Float:
            return "float32";
        case ElementType::Int32:
            return "int32";
        case ElementType::Int64:
            return "int64";
        case ElementType::UInt8:
            return "uint8";
        case ElementType::Int8:
            return "int8";
        case ElementType::Bool:
            return "bool";
        case ElementType::Double:
            return "float64";
        case ElementType::String:
            return "string";
        default:
            return "element type " + std::to_string(static_cast<int>(type));
    }
}

// A runtime-allocated text (a name), freed with the runtime's allocator.
Result<std::string> take_name(const ort::Runtime& rt, ort::Status status, char* name) {
    OLIX_TRY(ort::check(rt.api, status));
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) {
        OLIX_TRY(ort::check(rt.api, rt.api.AllocatorFree(rt.allocator, name)));
    }
    return text;
}

Result<TensorDecl> read_tensor_info(const ort::Api& api,
                                    const ort::OrtTensorTypeAndShapeInfo* info) {
    TensorDecl decl;
    std::size_t rank = 0;
    OLIX_TRY(ort::check(api, api.GetTensorElementType(info, &decl.type)));
    OLIX_TRY(ort::check(api, api.GetDimensionsCount(info, &rank)));
    decl.dims.resize(rank);
    OLIX_TRY(ort::check(api, api.GetDimensions(info, decl.dims.data(), rank)));
    return decl;
}

Result<InputInfo> read_input(const ort::Runtime& rt, ort::OrtSession* session, std::size_t index) {
    const ort::Api& api = rt.api;
    char* raw = nullptr;
    const ort::Status status = api.SessionGetInputName(session, index, rt.allocator, &raw);
    OLIX_TRY_AS(std::string name, take_name(rt, status, raw));
    InputInfo input{std::move(name), std::nullopt};
    ort::OrtTypeInfo* type = nullptr;
    OLIX_TRY(ort::check(api, api.SessionGetInputTypeInfo(session, index, &type)));
    std::unique_ptr<ort::OrtTypeInfo, void (*)(ort::OrtTypeInfo*)> owned(type, api.ReleaseTypeInfo);
    ort::ValueKind kind = ort::ValueKind::Unknown;
    OLIX_TRY(ort::check(api, api.GetOnnxTypeFromTypeInfo(type, &kind)));
    if (kind != ort::ValueKind::Tensor) {
        return input;
    }
    const ort::OrtTensorTypeAndShapeInfo* info = nullptr;
    OLIX_TRY(ort::check(api, api.CastTypeInfoToTensorInfo(type, &info)));
    if (info != nullptr) {
        OLIX_TRY_AS(TensorDecl decl, read_tensor_info(api, info));
        input.tensor = std::move(decl);
    }
    return input;
}

Result<Session> describe(const ort::Runtime& rt, ort::OrtSession* handle) {
    const ort::Api& api = rt.api;
    // The session is released on every early return.
    std::unique_ptr<ort::OrtSession, void (*)(ort::OrtSession*)> owned(handle, api.ReleaseSession);
    std::size_t input_count = 0;
    std::size_t output_count = 0;
    OLIX_TRY(ort::check(api, api.SessionGetInputCount(handle, &input_count)));
    OLIX_TRY(ort::check(api, api.SessionGetOutputCount(handle, &output_count)));
    std::vector<InputInfo> inputs;
    for (std::size_t i = 0; i < input_count; ++i) {
        OLIX_TRY_AS(InputInfo input, read_input(rt, handle, i));
        inputs.push_back(std::move(input));
    }
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < output_count; ++i) {
        char* raw = nullptr;
        const ort::Status status = api.SessionGetOutputName(handle, i, rt.allocator, &raw);
        OLIX_TRY_AS(std::string name, take_name(rt, status, raw));
        outputs.push_back(std::move(name));
    }
    return Session(&rt, owned.release(), std::move(inputs), std::move(outputs));
}

}  // namespace

std::optional<std::size_t> element_count(std::span<const std::int64_t> shape) {
    std::size_t count = 1;
    for (std::int64_t dim : shape) {
        if (dim < 0) {
            return std::nullopt;
        }
        const auto size = static_cast<std::size_t>(dim);
        if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
            return std::nullopt;
        }
        count *= size;
    }
    return count;
}

std::string shape_text(std::span<const std::int64_t> shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

// ---- Value ----

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            runtime_->api.ReleaseValue(handle_);
        }
        runtime_ = other.runtime_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Value::~Value() {
    if (handle_ != nullptr) {
        runtime_->api.ReleaseValue(handle_);
    }
}

Result<Value> Value::borrow_bytes(const void* data, std::size_t count, std::size_t width,
                                  ElementType type, std::span<const std::int64_t> shape) {
    OLIX_TRY_AS(const ort::Runtime* const rt, ort::runtime());
    const std::optional<std::size_t> needed = element_count(shape);
    if (!needed) {
        return fail("invalid tensor shape " + shape_text(shape));
    }
    if (*needed != count) {
        return fail("tensor of shape " + shape_text(shape) + " needs " + std::to_string(*needed) +
                    " values, got " + std::to_string(count));
    }
    // The runtime wants a real address even for an empty tensor.
    static std::int64_t empty_storage = 0;
    void* address = count == 0 ? &empty_storage : const_cast<void*>(data);
    const ort::Api& api = rt->api;
    ort::OrtValue* handle = nullptr;
    OLIX_TRY(ort::check(
        api, api.CreateTensorWithDataAsOrtValue(rt->cpu_memory, address, count * width,
                                                shape.data(), shape.size(), type, &handle)));
    return Value(rt, handle);
}

template <class T>
Result<Value> Value::borrow(std::span<const T> data, std::span<const std::int64_t> shape) {
    return borrow_bytes(data.data(), data.size(), sizeof(T), element_type_of<T>(), shape);
}

template <class T>
Result<TensorView<T>> Value::view() const {
    if (handle_ == nullptr) {
        return fail("empty value");
    }
    const ort::Api& api = runtime_->api;
    ort::ValueKind kind = ort::ValueKind::Unknown;
    OLIX_TRY(ort::check(api, api.GetValueType(handle_, &kind)));
    if (kind != ort::ValueKind::Tensor) {
        return fail("value is not a tensor");
    }
    ort::OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    OLIX_TRY(ort::check(api, api.GetTensorTypeAndShape(handle_, &raw_info)));
    std::unique_ptr<ort::OrtTensorTypeAndShapeInfo, void (*)(ort::OrtTensorTypeAndShapeInfo*)> info(
        raw_info, api.ReleaseTensorTypeAndShapeInfo);
    OLIX_TRY_AS(TensorDecl decl, read_tensor_info(api, info.get()));
    if (decl.type != element_type_of<T>()) {
        return fail("tensor holds " + type_name(decl.type) + ", not " +
                    type_name(element_type_of<T>()));
    }
    std::size_t count = 0;
    OLIX_TRY(ort::check(api, api.GetTensorShapeElementCount(info.get(), &count)));
    TensorView<T> view{std::move(decl.dims), {}};
    if (count > 0) {
        void* data = nullptr;
        OLIX_TRY(ort::check(api, api.GetTensorMutableData(handle_, &data)));
        view.data = std::span<const T>(static_cast<const T*>(data), count);
    }
    return view;
}

template <class T>
Result<NdArray<T>> Value::read() const {
    OLIX_TRY_AS(TensorView<T> view, this->view<T>());
    return NdArray<T>{std::move(view.shape), std::vector<T>(view.data.begin(), view.data.end())};
}

template Result<Value> Value::borrow<float>(std::span<const float>, std::span<const std::int64_t>);
template Result<Value> Value::borrow<std::int32_t>(std::span<const std::int32_t>,
                                                   std::span<const std::int64_t>);
template Result<Value> Value::borrow<std::int64_t>(std::span<const std::int64_t>,
                                                   std::span<const std::int64_t>);
template Result<TensorView<float>> Value::view<float>() const;
template Result<TensorView<std::int32_t>> Value::view<std::int32_t>() const;
template Result<TensorView<std::int64_t>> Value::view<std::int64_t>() const;
template Result<NdArray<float>> Value::read<float>() const;
template Result<NdArray<std::int32_t>> Value::read<std::int32_t>() const;
template Result<NdArray<std::int64_t>> Value::read<std::int64_t>() const;

// ---- Outputs ----

const Value* Outputs::find(std::string_view name) const {
    for (const auto& [key, value] : values_) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// ---- Session ----

Session::Session(Session&& other) noexcept
    : runtime_(other.runtime_),
      handle_(std::exchange(other.handle_, nullptr)),
      inputs_(std::move(other.inputs_)),
      outputs_(std::move(other.outputs_)) {}

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            runtime_->api.ReleaseSession(handle_);
        }
        runtime_ = other.runtime_;
        handle_ = std::exchange(other.handle_, nullptr);
        inputs_ = std::move(other.inputs_);
        outputs_ = std::move(other.outputs_);
    }
    return *this;
}

Session::~Session() {
    if (handle_ != nullptr) {
        runtime_->api.ReleaseSession(handle_);
    }
}

const InputInfo* Session::find_input(std::string_view name) const {
    for (const InputInfo& input : inputs_) {
        if (input.name == name) {
            return &input;
        }
    }
    return nullptr;
}

Result<Outputs> Session::run(std::span<const NamedInput> inputs) const {
    const ort::Api& api = runtime_->api;
    std::vector<const char*> input_names;
    std::vector<const ort::OrtValue*> input_values;
    std::vector<std::string> names_storage;
    names_storage.reserve(inputs.size());
    for (const NamedInput& input : inputs) {
        if (input.value.handle() == nullptr) {
            return fail("input " + std::string(input.name) + " holds no value");
        }
        names_storage.emplace_back(input.name);
        input_values.push_back(input.value.handle());
    }
    for (const std::string& name : names_storage) {
        input_names.push_back(name.c_str());
    }
    std::vector<const char*> output_names;
    for (const std::string& name : outputs_) {
        output_names.push_back(name.c_str());
    }
    std::vector<ort::OrtValue*> produced(outputs_.size(), nullptr);
    std::vector<std::pair<std::string, Value>> values;
    values.reserve(produced.size());
    const ort::Status status =
        api.Run(handle_, nullptr, input_names.data(), input_values.data(), input_values.size(),
                output_names.data(), output_names.size(), produced.data());
    // Whatever the outcome, every value the run made is owned from here on,
    // so a failed run releases what it left behind.
    for (std::size_t i = 0; i < produced.size(); ++i) {
        values.emplace_back(outputs_[i], Value(runtime_, produced[i]));
    }
    OLIX_TRY(ort::check(api, status));
    return Outputs(std::move(values));
}

int intra_op_threads(unsigned reported) {
    return reported == 0 ? 4 : static_cast<int>(reported);
}

Result<> model_file_exists(const std::filesystem::path& model) {
    struct stat attributes {};
    if (::stat(model.c_str(), &attributes) != 0) {
        return fail("File at `" + model.string() + "` does not exist");
    }
    return {};
}

Result<Session> create_session(const std::filesystem::path& model, ThreadUse use,
                               std::span<const FixedDimension> fixed) {
    const bool single = use == ThreadUse::Single;
    const int threads = single ? 1 : intra_op_threads(std::thread::hardware_concurrency());
    OLIX_TRY_AS(const ort::Runtime* const rt, ort::runtime());
    const ort::Api& api = rt->api;
    ort::OrtSessionOptions* raw_options = nullptr;
    OLIX_TRY(ort::check(api, api.CreateSessionOptions(&raw_options)));
    // The options are dropped when the creation ends, whatever its outcome.
    std::unique_ptr<ort::OrtSessionOptions, void (*)(ort::OrtSessionOptions*)> options(
        raw_options, api.ReleaseSessionOptions);
    OLIX_TRY(ort::check(
        api, api.SetSessionGraphOptimizationLevel(options.get(), ort::GRAPH_OPTIMIZATION_BASIC)));
    OLIX_TRY(ort::check(api, api.SetIntraOpNumThreads(options.get(), threads)));
    OLIX_TRY(ort::check(api, api.SetInterOpNumThreads(options.get(), 1)));
    if (single) {
        // Threads that wait for work sleep instead of spinning on a core.
        for (const char* key :
             {"session.intra_op.allow_spinning", "session.inter_op.allow_spinning"}) {
            OLIX_TRY(ort::check(api, api.AddSessionConfigEntry(options.get(), key, "0")));
        }
    }
    for (const FixedDimension& dimension : fixed) {
        OLIX_TRY(ort::check(api, api.AddFreeDimensionOverrideByName(options.get(), dimension.name,
                                                                    dimension.value)));
    }
    // A directory passes and the runtime then says what is wrong with it.
    OLIX_TRY(model_file_exists(model));
    ort::OrtSession* handle = nullptr;
    OLIX_TRY(ort::check(api, api.CreateSession(rt->env, model.c_str(), options.get(), &handle)));
    return describe(*rt, handle);
}

}  // namespace olix::inference
