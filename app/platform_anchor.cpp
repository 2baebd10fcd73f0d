// qv_platform always has at least this file, so the library exists before any adapter.
namespace qv_platform_anchor {
int Anchor() { return 0; }
}  // namespace qv_platform_anchor
