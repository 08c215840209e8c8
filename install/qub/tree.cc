// The adaptive code tree shared by the reader and the writer of coded streams.
#include "install/qub/codec.h"

namespace qub {

const int kClassBits[kClassCount] = {4, 6, 8, 10, 12, 14};
const int kClassBase[kClassCount] = {0, 16, 80, 336, 1360, 5456};

namespace {

// 16-bit two's-complement sum.
inline int16_t Add16(int16_t x, int16_t y) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(x) + static_cast<uint16_t>(y)));
}

// The other child of x next to y.
inline int Sibling(const CodeTree& tree, int x, int y) {
  return tree.left[x] == y ? tree.right[x] : tree.left[x];
}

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
  do {
    tree.freq[tree.up[a]] = Add16(tree.freq[a], tree.freq[b]);
    a = tree.up[a];
    if (a != 1) b = Sibling(tree, tree.up[a], a);
  } while (a != 1);
  if (tree.freq[1] == kMaxCount) {
    for (int i = 1; i <= kTreeNodes; ++i) tree.freq[i] = static_cast<int16_t>(tree.freq[i] >> 1);
    ++tree.halvings;
  }
}

void UpdateTree(CodeTree& tree, int s) {
  int a = s + kInnerNodes + 1;
  tree.freq[a] = Add16(tree.freq[a], 1);
  if (tree.up[a] == 1) return;
  int ua = tree.up[a];
  RecountPath(tree, a, Sibling(tree, ua, a));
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
      RecountPath(tree, b, c);
      a = b;
    }
    a = tree.up[a];
    ua = tree.up[a];
  } while (ua != 1);
}

}  // namespace qub
