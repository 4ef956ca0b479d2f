// Keeps the library non-empty until its first class lands.
namespace tpx_sim { int placeholder = 0; }
