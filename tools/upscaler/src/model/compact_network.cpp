/*
 * Checks that a loaded network is the compact chain and collects its parts as pointers into that
 * network. An index from each blob to its readers lets the search walk forward from the picture:
 * along the convolutions and PReLUs to the PixelShuffle, then to the addition where the enlarged
 * picture joins, then to an optional resize. The first departure from that form ends the search
 * with an error.
 */
#include "model/compact_network.h"

#include <map>

namespace kestrova::upscaler {
namespace {

const std::string kNotCompact = "not a compact network: ";

// Follows a network's blobs forward, looking through Split layers (their outputs are their input).
class BlobReaders {
 public:
  // Keeps pointers into network.layers, so that vector must not be changed or destroyed while they
  // are in use.
  explicit BlobReaders(const Network& network) {
    for (const Layer& layer : network.layers) {
      for (int blob : layer.inputs) readers_[blob].push_back(&layer);
    }
  }

  // The non-Split layers that read `blob`, directly or through Splits.
  std::vector<const Layer*> of(int blob) const {
    std::vector<const Layer*> found;
    auto direct = readers_.find(blob);
    if (direct == readers_.end()) return found;
    for (const Layer* layer : direct->second) {
      if (!std::holds_alternative<SplitLayer>(layer->parameters)) {
        found.push_back(layer);
        continue;
      }
      // The recursion sees through chains of Splits; it ends because a layer's inputs come from
      // earlier layers.
      for (int output : layer->outputs) {
        for (const Layer* reader : of(output)) found.push_back(reader);
      }
    }
    return found;
  }

  // The single reader of `blob`, or null when it has none or several.
  const Layer* single(int blob) const {
    const auto readers = of(blob);
    return readers.size() == 1 ? readers.front() : nullptr;
  }

 private:
  std::map<int, std::vector<const Layer*>> readers_;
};

// Accepts null and passes it on, so the result of single() can be tested for its kind without a
// separate check.
template <typename T>
const T* parameters_of(const Layer* layer) {
  return layer ? std::get_if<T>(&layer->parameters) : nullptr;
}

bool is_plain_convolution(const Layer* layer) {
  const auto* conv = parameters_of<ConvolutionLayer>(layer);
  return conv && conv->activation == Activation::none;
}

}  // namespace

const ConvolutionLayer& CompactNetwork::convolution(size_t index) const {
  return std::get<ConvolutionLayer>(convolutions[index]->parameters);
}

const PReLULayer& CompactNetwork::activation(size_t index) const {
  return std::get<PReLULayer>(activations[index]->parameters);
}

Result<CompactNetwork> find_compact_structure(const Network& network) {
  const BlobReaders readers(network);
  const auto picture_readers = readers.of(network.input_blob);
  const Layer* first = nullptr;
  const Layer* enlarge = nullptr;
  for (const Layer* layer : picture_readers) {
    if (is_plain_convolution(layer)) first = layer;
    const auto* interp = parameters_of<InterpLayer>(layer);
    if (interp && interp->mode == ResizeMode::nearest) enlarge = layer;
  }
  // No layer can be both kinds, so two readers with both pointers set means exactly one of each,
  // in either order.
  if (picture_readers.size() != 2 || !first || !enlarge)
    return make_error(kNotCompact + "the picture must feed one convolution and one nearest-neighbour enlargement");

  CompactNetwork compact;
  const Layer* layer = first;
  // Each round adds a convolution and, unless it is the last, its PReLU, so there is one
  // activation fewer than convolutions. After the break, layer is whatever reads the last
  // convolution, or null.
  while (is_plain_convolution(layer)) {
    compact.convolutions.push_back(layer);
    const Layer* next = readers.single(layer->outputs.front());
    if (!parameters_of<PReLULayer>(next)) {
      layer = next;
      break;
    }
    compact.activations.push_back(next);
    layer = readers.single(next->outputs.front());
    if (!is_plain_convolution(layer))
      return make_error(kNotCompact + "layer \"" + next->name + "\" must feed one convolution without activation");
  }
  const auto* shuffle = parameters_of<PixelShuffleLayer>(layer);
  if (!shuffle) return make_error(kNotCompact + "the last convolution must feed a PixelShuffle");
  compact.shuffle = *shuffle;
  const auto& enlargement = std::get<InterpLayer>(enlarge->parameters);
  if (enlargement.scale_x != static_cast<float>(shuffle->factor) ||
      enlargement.scale_y != static_cast<float>(shuffle->factor))
    return make_error(kNotCompact + "the enlargement of the picture must match the PixelShuffle");

  const Layer* add = readers.single(layer->outputs.front());
  const auto* sum = parameters_of<BinaryOpLayer>(add);
  // Comparing pointers makes sure both branches meet in the same addition, not in two separate
  // ones.
  if (!sum || sum->operation != BinaryOperation::add || readers.single(enlarge->outputs.front()) != add)
    return make_error(kNotCompact + "the PixelShuffle and the enlarged picture must be added");
  int result = add->outputs.front();
  // When the sum already is the network's output, final_resize stays empty.
  if (result != network.output_blob) {
    const Layer* resize = readers.single(result);
    const auto* interp = parameters_of<InterpLayer>(resize);
    if (!interp || resize->outputs.front() != network.output_blob)
      return make_error(kNotCompact + "the sum may only be resized before it is the output");
    compact.final_resize = *interp;
  }
  // The loop has stored at least the first convolution, so both lookups are valid. For factor 4
  // the last one must give 3 * 4 * 4 = 48 channels.
  const auto& last = compact.convolution(compact.convolutions.size() - 1);
  if (compact.convolution(0).input_channels != 3 || last.output_channels != 3 * shuffle->factor * shuffle->factor)
    return make_error(kNotCompact + "the chain must turn 3 channels into 3 per PixelShuffle block");
  return compact;
}

}  // namespace kestrova::upscaler
