// The adaptive code tree shared by the reader and the writer of coded streams.
#include <algorithm>
#include <utility>

#include "install/qub/codec.h"

namespace qub {

namespace {

// Exchanges the nodes in places p and q, with their counts.
inline void Exchange(CodeTree& tree, int p, int q) {
  std::swap(tree.child[p], tree.child[q]);
  std::swap(tree.count[p], tree.count[q]);
  tree.place[tree.child[p]] = static_cast<int16_t>(p);
  tree.place[tree.child[q]] = static_cast<int16_t>(q);
}

// The count of the node whose link is in place p, from its two children, and so on up to the root;
// then the halving when the root count is exactly kMaxCount.
void RecountFrom(CodeTree& tree, int p) {
  do {
    const int n = p >> 1;
    p = tree.place[n];
    tree.count[p] = Add16(tree.count[2 * n], tree.count[2 * n + 1]);
  } while (p != kRootPlace);
  if (tree.count[kRootPlace] == kMaxCount) {
    for (int i = 1; i <= kTreeNodes; ++i) tree.count[i] = static_cast<int16_t>(tree.count[i] >> 1);
    ++tree.halvings;
  }
}

}  // namespace

void InitTree(CodeTree& tree) {
  for (int i = 0; i <= kTreeNodes; ++i) {
    tree.child[i] = static_cast<int16_t>(i);
    tree.place[i] = static_cast<int16_t>(i);
    tree.count[i] = 1;
  }
  for (int i = kInnerNodes + 1; i <= kTreeNodes; ++i) tree.child[2 * i] = tree.child[2 * i + 1] = static_cast<int16_t>(i);
  tree.child[0] = tree.place[0] = 0;  // place 0 and node 0 are not used
  tree.count[0] = tree.count[kRootPlace] = 0;
  tree.halvings = 0;
}

void RecountPath(CodeTree& tree, int a) { RecountFrom(tree, tree.place[a]); }

namespace {

// The mark of an exchange below the node at depth j in what an update gives.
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
uint32_t RecountAndExchange(CodeTree& tree, const int16_t* way, int depth) {
  const int16_t* const path = way + 1;
  uint32_t halvings = tree.halvings;
  RecountFrom(tree, path[depth - 1]);
  bool sums_hold = tree.halvings == halvings;
  uint32_t exchanged = 0;
  // a is in place path[j], its uncle b in place path[j - 1] ^ 1.
  for (int j = depth - 1; j > 0; --j) {
    const int pa = path[j];
    const int pb = path[j - 1] ^ 1;
    if (tree.count[pa] > tree.count[pb]) {
      Exchange(tree, pa, pb);
      exchanged |= ExchangedBelow(j - 1);
      if (sums_hold) {
        tree.count[path[j - 1]] = Add16(tree.count[pa], tree.count[pa ^ 1]);
      } else {
        halvings = tree.halvings;
        RecountFrom(tree, pa);
        sums_hold = tree.halvings == halvings;
      }
    }
    // Either way the walk goes on from ua, which stays in place path[j - 1].
  }
  return exchanged;
}

}  // namespace

uint32_t FinishUpdate(CodeTree& tree, const int16_t* way, int depth, int j, int16_t fua) {
  int16_t* const count = tree.count;
  // From level j (whose node outweighs its uncle) to the root, in one walk: the sums, which do not depend
  // on the exchanges, are stored, and the exchanges only noted, since a root count of kMaxCount halves
  // every count first. At level i the node in place way[i + 1] has the count fa that it has after the
  // exchanges below; when it outweighs its uncle, beside way[i], the two are to be exchanged, and the
  // node in place way[i] then counts the uncle and the sibling of the node (the node exchanged at the
  // level below, when there was one).
  int16_t levels[kInnerNodes + 1];
  int exchanges = 0;
  int16_t fa = count[way[j + 1]];
  bool below = false;
  int16_t fa_below = 0;
  for (int i = j; i > 0; --i) {
    const int16_t fb = count[way[i] ^ 1];
    const int16_t sum = Add16(fua, fb);
    count[way[i - 1]] = sum;
    int16_t fa_up = fua;
    const bool outweighs = fa > fb;
    if (outweighs) {
      fa_up = Add16(fb, below ? fa_below : count[way[i + 1] ^ 1]);
      levels[exchanges++] = static_cast<int16_t>(i);
    }
    below = outweighs;
    fa_below = fa;
    fa = fa_up;
    fua = sum;
  }
  if (count[kRootPlace] == kMaxCount) return RecountAndExchange(tree, way, depth);
  uint32_t exchanged = 0;
  for (int k = 0; k < exchanges; ++k) {
    const int i = levels[k];
    const int pa = way[i + 1];
    Exchange(tree, pa, way[i] ^ 1);
    count[way[i]] = Add16(count[pa], count[pa ^ 1]);
    exchanged |= ExchangedBelow(i - 1);
  }
  return exchanged;
}

int PathTo(const CodeTree& tree, int s, int16_t* way) {
  int depth = 0;
  for (int p = tree.place[s + kInnerNodes + 1]; p != kRootPlace; p = tree.place[p >> 1]) {
    way[++depth] = static_cast<int16_t>(p);
  }
  way[0] = kRootPlace;
  std::reverse(way + 1, way + depth + 1);
  return depth;
}

void UpdateTree(CodeTree& tree, int s) {
  int16_t way[kInnerNodes + 1];
  UpdateTreeAlong(tree, way, PathTo(tree, s, way));
}

}  // namespace qub
