#pragma once
// Inference sessions: one model file opened with the settings every model of
// the program shares, run with named input tensors, outputs found by name.
// The translation side uses these too, so nothing here knows a model.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "inference/ort_api.hpp"

namespace olix::inference {

namespace ort {
struct Runtime;
}

using ort::ElementType;

// An owned n-dimensional array in row-major order.
template <class T>
struct NdArray {
    std::vector<std::int64_t> shape;
    std::vector<T> data;
};

// A tensor's content where the runtime keeps it: valid while the value that
// holds it lives, and never copied.
template <class T>
struct TensorView {
    std::vector<std::int64_t> shape;
    std::span<const T> data;
};

// Number of elements a shape holds; nothing for a negative dimension or an
// overflowing product.
std::optional<std::size_t> element_count(std::span<const std::int64_t> shape);

// The text of a shape, "[2, 1, 64]", for messages.
std::string shape_text(std::span<const std::int64_t> shape);

// One value of the runtime: an output it made, or a tensor that borrows our
// memory for a run. It owns its handle and moves, never copies.
class Value {
public:
    Value() = default;
    Value(const ort::Runtime* runtime, ort::OrtValue* handle)
        : runtime_(runtime), handle_(handle) {}
    Value(Value&& other) noexcept
        : runtime_(other.runtime_), handle_(std::exchange(other.handle_, nullptr)) {}
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();

    // A tensor over `data` (which must outlive the value) in the given shape.
    template <class T>
    static Result<Value> borrow(std::span<const T> data, std::span<const std::int64_t> shape);
    template <class T>
    static Result<Value> borrow(const NdArray<T>& array) {
        return borrow<T>(array.data, array.shape);
    }

    // The tensor's content in place; fails when it holds another element type
    // or is no tensor.
    template <class T>
    Result<TensorView<T>> view() const;

    // A copy of the tensor's content, failing as view() does.
    template <class T>
    Result<NdArray<T>> read() const;

    ort::OrtValue* handle() const { return handle_; }

private:
    static Result<Value> borrow_bytes(const void* data, std::size_t count, std::size_t width,
                                      ElementType type, std::span<const std::int64_t> shape);

    const ort::Runtime* runtime_ = nullptr;
    ort::OrtValue* handle_ = nullptr;
};

// A declared tensor type: element type and dimensions, -1 where open.
struct TensorDecl {
    ElementType type = ElementType::Undefined;
    std::vector<std::int64_t> dims;
};

// A declared input of a model; `tensor` is empty when the input is no tensor.
struct InputInfo {
    std::string name;
    std::optional<TensorDecl> tensor;
};

struct NamedInput {
    std::string_view name;
    const Value& value;
};

// The outputs of one run, in the model's declared order.
class Outputs {
public:
    explicit Outputs(std::vector<std::pair<std::string, Value>> values)
        : values_(std::move(values)) {}
    const Value* find(std::string_view name) const;
    std::size_t size() const { return values_.size(); }

private:
    std::vector<std::pair<std::string, Value>> values_;
};

class Session {
public:
    Session(const ort::Runtime* runtime, ort::OrtSession* handle, std::vector<InputInfo> inputs,
            std::vector<std::string> outputs)
        : runtime_(runtime),
          handle_(handle),
          inputs_(std::move(inputs)),
          outputs_(std::move(outputs)) {}
    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    const std::vector<InputInfo>& inputs() const { return inputs_; }
    const std::vector<std::string>& output_names() const { return outputs_; }
    // The first declared input of exactly this name.
    const InputInfo* find_input(std::string_view name) const;

    // Runs the model on the inputs, in the given order, and answers every
    // declared output.
    Result<Outputs> run(std::span<const NamedInput> inputs) const;

private:
    const ort::Runtime* runtime_;
    ort::OrtSession* handle_;
    std::vector<InputInfo> inputs_;
    std::vector<std::string> outputs_;
};

// Intra-op threads for a machine that reports `reported` logical processors:
// all of them, or 4 when it reports none.
int intra_op_threads(unsigned reported);

// How many threads one run of a session may use.
enum class ThreadUse {
    // One intra-op thread per logical processor: for the large models.
    AllCores,
    // The calling thread alone, and no pool that spins between runs: for a
    // tiny model run every few milliseconds, whose runs are shorter than
    // waking a pool.
    Single,
};

// A dimension that the model leaves open, by the name the model gives it,
// held at one value for every run: the runtime then works out the shapes
// and the shape arithmetic of the graph once, when the session is made,
// instead of at every run. A name the model does not use changes nothing.
struct FixedDimension {
    const char* name;
    std::int64_t value;
};

// Opens a session on the model file with basic graph optimisation, the
// intra-op threads `threads` asks for, one inter-op thread and the `fixed`
// dimensions. The first call of the process brings the runtime up, also
// when the file is missing.
Result<Session> create_session(const std::filesystem::path& model,
                               ThreadUse threads = ThreadUse::AllCores,
                               std::span<const FixedDimension> fixed = {});

// The test create_session makes of the model file, with its message, for a
// caller that would rather not bring the runtime up for a missing file:
// "exists" means its attributes can be read, so a directory passes.
Result<> model_file_exists(const std::filesystem::path& model);

}  // namespace olix::inference
