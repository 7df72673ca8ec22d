// ONNX Runtime's run time for one model and input shape, as bench_onnx prints its own:
// node temps_ort.js MODEL.onnx N,C,H,W THREADS RUNS  ->  "median X ms"
// The input is filled with 0.5, as bench_onnx fills its own; one warm-up run first.
// ONNX Runtime is found through NODE_PATH (bench/onnx/comparer.sh installs it in a cache).
const ort = require('onnxruntime-node');

async function main() {
  const [modele, forme, fils, tours] = process.argv.slice(2);
  const dims = forme.split(',').map(Number);
  const session = await ort.InferenceSession.create(modele, {
    intraOpNumThreads: Number(fils),
    interOpNumThreads: 1,
    executionMode: 'sequential',
    graphOptimizationLevel: 'all',
  });
  const n = dims.reduce((a, b) => a * b, 1);
  const entree = {[session.inputNames[0]]: new ort.Tensor('float32', new Float32Array(n).fill(0.5), dims)};
  await session.run(entree);
  const t = [];
  for (let k = 0; k < Number(tours); ++k) {
    const t0 = process.hrtime.bigint();
    await session.run(entree);
    t.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  t.sort((a, b) => a - b);
  console.log(`median ${t[Math.floor(t.length / 2)].toFixed(2)} ms`);
}
main().catch((e) => {
  console.error(String(e));
  process.exit(1);
});
