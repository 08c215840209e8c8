// The adaptive code tree shared by the reader and the writer of coded streams.
#include <utility>

#include "install/qub/codec.h"

namespace qub {

const int kClassBits[kClassCount] = {4, 6, 8, 10, 12, 14};
const int kClassBase[kClassCount] = {0, 16, 80, 336, 1360, 5456};

namespace {

// 16-bit two's-complement sum.
inline int16_t Add16(int16_t x, int16_t y) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(x) + static_cast<uint16_t>(y)));
}

// Exchanges a, a child of ua, with its uncle b, the other child of uua: a takes b's place under uua and
// b takes a's place under ua. Gives c, the child of ua beside which b now hangs.
inline int Exchange(CodeTree& tree, int uua, int ua, int a, int b) {
  const int c = tree.sibling[a];
  (tree.left[uua] == b ? tree.left : tree.right)[uua] = static_cast<int16_t>(a);
  (tree.left[ua] == a ? tree.left : tree.right)[ua] = static_cast<int16_t>(b);
  tree.up[b] = static_cast<int16_t>(ua);
  tree.up[a] = static_cast<int16_t>(uua);
  tree.sibling[a] = static_cast<int16_t>(ua);
  tree.sibling[ua] = static_cast<int16_t>(a);
  tree.sibling[b] = static_cast<int16_t>(c);
  tree.sibling[c] = static_cast<int16_t>(b);
  return c;
}

}  // namespace

void InitTree(CodeTree& tree) {
  for (int i = 2; i <= kTreeNodes; ++i) {
    tree.up[i] = static_cast<int16_t>(i / 2);
    tree.sibling[i] = static_cast<int16_t>(i ^ 1);
    tree.freq[i] = 1;
  }
  for (int i = 1; i <= kInnerNodes; ++i) {
    tree.left[i] = static_cast<int16_t>(2 * i);
    tree.right[i] = static_cast<int16_t>(2 * i + 1);
  }
  tree.up[0] = tree.up[1] = 0;
  tree.sibling[0] = tree.sibling[1] = 0;
  tree.freq[0] = tree.freq[1] = 0;
  tree.left[0] = tree.right[0] = 0;
  tree.halvings = 0;
}

void RecountPath(CodeTree& tree, int a, int b) {
  // The sum just stored is the next level's count of a: kept in hand rather than read back.
  int16_t sum = Add16(tree.freq[a], tree.freq[b]);
  int p = tree.up[a];
  tree.freq[p] = sum;
  while (p != 1) {
    const int q = tree.up[p];
    sum = Add16(sum, tree.freq[tree.sibling[p]]);
    tree.freq[q] = sum;
    p = q;
  }
  if (tree.freq[1] == kMaxCount) {
    for (int i = 1; i <= kTreeNodes; ++i) tree.freq[i] = static_cast<int16_t>(tree.freq[i] >> 1);
    ++tree.halvings;
  }
}

namespace {

// The mark of an exchange below path[j] in what an update gives.
inline uint32_t ExchangedBelow(int j) { return j < 32 ? uint32_t{1} << j : 0; }

// Steps 3 and 4 of an update, for the leaf whose count has been raised, in the order the tree's rules
// give them: a recount from the leaf to the root, then the walk up with an exchange wherever a outweighs
// its uncle and a recount after each exchange.
//
// After a recount that did not halve, every count on the path from the leaf's parent to the root is the
// sum of its two children. An exchange then changes only the count of ua: the node above it still holds
// the same three subtrees, so a recount from b to the root would store the values already there and
// find the root count unchanged (and so not equal to kMaxCount). Only ua is recounted in that case;
// after a halving the sums no longer hold and the whole path is recounted.
uint32_t RecountAndExchange(CodeTree& tree, int leaf, const int16_t* path, int depth) {
  int a = leaf;
  int k = depth - 1;
  int ua = path[k];
  uint32_t halvings = tree.halvings;
  RecountPath(tree, a, tree.sibling[a]);
  bool sums_hold = tree.halvings == halvings;
  uint32_t exchanged = 0;
  for (; k > 0; --k) {
    const int uua = path[k - 1];
    const int b = tree.sibling[ua];
    if (tree.freq[a] > tree.freq[b]) {
      const int c = Exchange(tree, uua, ua, a, b);
      exchanged |= ExchangedBelow(k - 1);
      if (sums_hold) {
        tree.freq[ua] = Add16(tree.freq[b], tree.freq[c]);
      } else {
        halvings = tree.halvings;
        RecountPath(tree, b, c);
        sums_hold = tree.halvings == halvings;
      }
    }
    // Either way the walk goes on from ua: after an exchange b hangs under ua, so up[b] is ua.
    a = ua;
    ua = uua;
  }
  return exchanged;
}

}  // namespace

// The recount and the exchanges in one walk up. The exchange test at each level needs only the count of
// the node on the walk (already summed below it) and of its uncle (off the walk, untouched), and the sums
// stored above an exchange are the same either way, so one walk gives what the recount followed by the
// exchange walk gives, as long as the recount does not halve: that is, unless the root count comes out
// as kMaxCount. That count is known before the first exchange (the sums above do not depend on it), so
// in that rare case the steps are done one after another instead.
//
// The walk visits exactly the inner nodes that lead from the root to the leaf (an exchange moves a child
// of ua and ua's sibling, never ua itself), so the caller that has just walked down gives them as `path`
// and the walk up needs no parent links.
uint32_t UpdateTreeAlong(CodeTree& tree, int s, const int16_t* path, int depth) {
  const int leaf = s + kInnerNodes + 1;
  int16_t fa = Add16(tree.freq[leaf], 1);
  tree.freq[leaf] = fa;
  if (depth == 1) return 0;  // the leaf hangs directly under the root
  int k = depth - 1;
  int16_t fua = Add16(fa, tree.freq[tree.sibling[leaf]]);
  tree.freq[path[k]] = fua;
  // Level k compares the count fa of a child of path[k] with its uncle's, the other child of path[k - 1].
  // Most updates exchange nothing: the counts are summed on the way up and kept in hand.
  for (;; --k) {
    if (k == 0) return tree.freq[1] == kMaxCount ? RecountAndExchange(tree, leaf, path, depth) : 0;
    const int16_t fb = tree.freq[tree.sibling[path[k]]];
    if (fa > fb) break;
    const int16_t fuua = Add16(fua, fb);
    tree.freq[path[k - 1]] = fuua;
    fa = fua;
    fua = fuua;
  }
  // An exchange at level k: the sums from path[k - 1] to the root come first, since they decide whether
  // the counts are halved and the exchanges do not change them.
  for (int j = k; j > 0; --j) {
    fua = Add16(fua, tree.freq[tree.sibling[path[j]]]);
    tree.freq[path[j - 1]] = fua;
  }
  if (tree.freq[1] == kMaxCount) return RecountAndExchange(tree, leaf, path, depth);
  uint32_t exchanged = 0;
  int ua = path[k];
  int a = k == depth - 1 ? leaf : path[k + 1];
  for (; k > 0; --k) {
    const int uua = path[k - 1];
    const int b = tree.sibling[ua];
    const int16_t fb = tree.freq[b];
    if (fa > fb) {
      const int c = Exchange(tree, uua, ua, a, b);
      tree.freq[ua] = Add16(fb, tree.freq[c]);
      exchanged |= ExchangedBelow(k - 1);
    }
    a = ua;
    fa = tree.freq[ua];
    ua = uua;
  }
  return exchanged;
}

void UpdateTree(CodeTree& tree, int s) {
  int16_t path[kInnerNodes + 1];
  int depth = 0;
  int a = s + kInnerNodes + 1;
  do {
    a = tree.up[a];
    path[depth++] = static_cast<int16_t>(a);
  } while (a != 1);
  for (int i = 0, j = depth - 1; i < j; ++i, --j) std::swap(path[i], path[j]);
  UpdateTreeAlong(tree, s, path, depth);
}

}  // namespace qub
