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

// The other child of x next to y (y is one of the two, so the exclusive-or of both and y leaves the other).
inline int Sibling(const CodeTree& tree, int x, int y) { return tree.left[x] ^ tree.right[x] ^ y; }

}  // namespace

void InitTree(CodeTree& tree) {
  for (int i = 2; i <= kTreeNodes; ++i) {
    tree.up[i] = static_cast<int16_t>(i / 2);
    tree.freq[i] = 1;
  }
  for (int i = 1; i <= kInnerNodes; ++i) {
    tree.left[i] = static_cast<int16_t>(2 * i);
    tree.right[i] = static_cast<int16_t>(2 * i + 1);
  }
  tree.up[0] = tree.up[1] = 0;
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
    sum = Add16(sum, tree.freq[Sibling(tree, q, p)]);
    tree.freq[q] = sum;
    p = q;
  }
  if (tree.freq[1] == kMaxCount) {
    for (int i = 1; i <= kTreeNodes; ++i) tree.freq[i] = static_cast<int16_t>(tree.freq[i] >> 1);
    ++tree.halvings;
  }
}

namespace {

// The exchanges of one update, so that they can be taken back.
struct Exchange {
  int16_t uua, ua, a, b;
  bool ua_was_left, a_was_left;
};

// Steps 3 and 4 of an update, for the leaf a whose count has been raised, in the order the tree's rules
// give them: a recount from a to the root, then the walk up with an exchange wherever a outweighs its
// uncle and a recount after each exchange.
//
// After a recount that did not halve, every count on the path from a's parent to the root is the sum of
// its two children. An exchange then changes only the count of ua: the node above it still holds the
// same three subtrees, so a recount from b to the root would store the values already there and find
// the root count unchanged (and so not equal to kMaxCount). Only ua is recounted in that case; after a
// halving the sums no longer hold and the whole path is recounted.
void RecountAndExchange(CodeTree& tree, int a) {
  int ua = tree.up[a];
  uint32_t halvings = tree.halvings;
  RecountPath(tree, a, Sibling(tree, ua, a));
  bool sums_hold = tree.halvings == halvings;
  do {
    const int uua = tree.up[ua];
    const int b = Sibling(tree, uua, ua);
    if (tree.freq[a] > tree.freq[b]) {
      if (tree.left[uua] == ua) {
        tree.right[uua] = static_cast<int16_t>(a);
      } else {
        tree.left[uua] = static_cast<int16_t>(a);
      }
      int c;
      if (tree.left[ua] == a) {
        tree.left[ua] = static_cast<int16_t>(b);
        c = tree.right[ua];
      } else {
        tree.right[ua] = static_cast<int16_t>(b);
        c = tree.left[ua];
      }
      tree.up[b] = static_cast<int16_t>(ua);
      tree.up[a] = static_cast<int16_t>(uua);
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
  } while (ua != 1);
}

}  // namespace

// The recount and the exchanges in one walk up. The exchange test at each level needs only the count of
// the node on the walk (already summed below it) and of its uncle (off the walk, untouched), and the sums
// stored above an exchange are the same either way, so one walk gives what the recount followed by the
// exchange walk gives, as long as the recount does not halve: that is, unless the root count comes out
// as kMaxCount. In that rare case the exchanges are taken back and the steps are done one after another.
//
// The walk visits exactly the inner nodes that lead from the root to the leaf (an exchange moves a child
// of ua and ua's sibling, never ua itself), so the caller that has just walked down gives them as `path`
// and the walk up needs no parent links.
void UpdateTreeAlong(CodeTree& tree, int s, const int16_t* path, int depth) {
  const int leaf = s + kInnerNodes + 1;
  tree.freq[leaf] = Add16(tree.freq[leaf], 1);
  if (depth == 1) return;  // the leaf hangs directly under the root
  Exchange log[kInnerNodes];
  int logged = 0;
  int a = leaf;
  int k = depth - 1;
  int ua = path[k];
  int16_t sum = Add16(tree.freq[a], tree.freq[Sibling(tree, ua, a)]);
  tree.freq[ua] = sum;
  do {
    const int uua = path[--k];
    const int b = Sibling(tree, uua, ua);
    const int16_t above = Add16(sum, tree.freq[b]);  // uua's count, exchange or not
    if (tree.freq[a] > tree.freq[b]) {
      const bool ua_left = tree.left[uua] == ua;
      const bool a_left = tree.left[ua] == a;
      log[logged++] = Exchange{static_cast<int16_t>(uua), static_cast<int16_t>(ua), static_cast<int16_t>(a),
                               static_cast<int16_t>(b), ua_left, a_left};
      if (ua_left) {
        tree.right[uua] = static_cast<int16_t>(a);
      } else {
        tree.left[uua] = static_cast<int16_t>(a);
      }
      int c;
      if (a_left) {
        tree.left[ua] = static_cast<int16_t>(b);
        c = tree.right[ua];
      } else {
        tree.right[ua] = static_cast<int16_t>(b);
        c = tree.left[ua];
      }
      tree.up[b] = static_cast<int16_t>(ua);
      tree.up[a] = static_cast<int16_t>(uua);
      tree.freq[ua] = Add16(tree.freq[b], tree.freq[c]);
    }
    tree.freq[uua] = above;
    sum = above;
    a = ua;
    ua = uua;
  } while (k > 0);
  if (tree.freq[1] != kMaxCount) return;

  while (logged > 0) {
    const Exchange& x = log[--logged];
    if (x.ua_was_left) {
      tree.right[x.uua] = x.b;
    } else {
      tree.left[x.uua] = x.b;
    }
    if (x.a_was_left) {
      tree.left[x.ua] = x.a;
    } else {
      tree.right[x.ua] = x.a;
    }
    tree.up[x.b] = x.uua;
    tree.up[x.a] = x.ua;
  }
  RecountAndExchange(tree, leaf);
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
