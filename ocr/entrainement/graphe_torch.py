"""The recognition model's ONNX graph run by torch, its weights as trainable parameters.

The graph is interpreted node by node, so the network trained is exactly the one the runner
executes; `ecrire_onnx` writes the trained weights back into the same graph, which keeps its
operator set (the runner's) and its structure.
"""
import numpy as np
import onnx
import torch
import torch.nn.functional as F
from onnx import numpy_helper

# Weights (trainable): float tensors named like the exporter's layers. Batch-norm statistics
# (w_1, w_2) and the helper scalars stay fixed.
def _entrainable(nom, t):
    return t.dtype.kind == "f" and t.size > 1 and nom.rsplit(".", 1)[-1] in ("w_0", "b_0")


def _attributs(n):
    return {a.name: onnx.helper.get_attribute_value(a) for a in n.attribute}


class Graphe(torch.nn.Module):
    def __init__(self, chemin, fin="p2o.Add.277", depuis=None):
        """From the input (or from the tensor `depuis`, given to forward) to the tensor `fin`."""
        super().__init__()
        self.modele = onnx.load(chemin)
        g = self.modele.graph
        self.entree = depuis or g.input[0].name
        avant = _ancetres(g, depuis) if depuis else set()
        self.fin = fin  # the logits before the final Softmax
        self.poids = torch.nn.ParameterDict()
        self.fixes = {}
        self.cles = {}
        self.noeuds = []
        for n in g.node:
            if n.op_type == "Constant":
                nom = n.output[0]
                t = numpy_helper.to_array(n.attribute[0].t)
                if _entrainable(nom, t):
                    cle = nom.replace(".", "_")
                    self.cles[nom] = cle
                    self.poids[cle] = torch.nn.Parameter(torch.from_numpy(t.copy()))
                else:
                    self.fixes[nom] = torch.from_numpy(t.copy())
            elif not avant.intersection(n.output):
                self.noeuds.append((n.op_type, list(n.input), list(n.output), _attributs(n)))
            if self.fin in n.output:
                break
        # after its last use a tensor is let go, so that a batch's activations do not pile up
        dernier = {}
        for k, (_, ins, _, _) in enumerate(self.noeuds):
            for i in ins:
                dernier[i] = k
        self.liberer = [[i for i in set(ins) if dernier.get(i) == k and i not in self.fixes and i not in self.cles]
                        for k, (_, ins, _, _) in enumerate(self.noeuds)]

    def remplacer(self, nom, valeur):
        self.poids[self.cles[nom]] = torch.nn.Parameter(valeur.clone())

    def valeur(self, nom):
        return self.poids[self.cles[nom]]

    def forward(self, x):
        v = dict(self.fixes)
        for nom, cle in self.cles.items():
            v[nom] = self.poids[cle]
        v[self.entree] = x
        for (op, ins, outs, a), liberer in zip(self.noeuds, self.liberer):
            e = [v[i] if i else None for i in ins]
            v[outs[0]] = _OPS[op](e, a)
            for i in liberer:
                if i != self.fin:
                    del v[i]
        return v[self.fin]

    def ecrire_onnx(self, chemin, classes):
        """The graph with the trained weights, its class count fixed in the output type."""
        m = onnx.ModelProto()
        m.CopyFrom(self.modele)
        for n in m.graph.node:
            if n.op_type == "Constant" and n.output[0] in self.cles:
                t = self.valeur(n.output[0]).detach().cpu().numpy().astype(np.float32)
                n.attribute[0].t.CopyFrom(numpy_helper.from_array(t, n.output[0]))
        dims = m.graph.output[0].type.tensor_type.shape.dim
        dims[len(dims) - 1].dim_value = classes
        onnx.checker.check_model(m)
        onnx.save(m, chemin)


def _ancetres(g, nom):
    producteur = {o: n for n in g.node for o in n.output}
    vus, pile = set(), [nom]
    while pile:
        t = pile.pop()
        if t in vus or t not in producteur:
            continue
        vus.add(t)
        pile.extend(i for i in producteur[t].input if i)
    return {t for t in vus if producteur[t].op_type != "Constant"}


def _reshape(e, a):
    forme = [int(d) for d in e[1].tolist()]
    forme = [e[0].shape[i] if d == 0 else d for i, d in enumerate(forme)]
    return e[0].reshape(forme)


def _slice(e, a):
    x = e[0]
    for axe, debut, fin in zip(a["axes"], a["starts"], a["ends"]):
        n = x.shape[axe]
        fin = min(fin, n)
        x = x.narrow(axe, debut, max(fin - debut, 0))
    return x


def _squeeze(e, a):
    x = e[0]
    for axe in sorted(a["axes"], reverse=True):
        x = x.squeeze(axe)
    return x


def _conv(e, a):
    p = a.get("pads", [0, 0, 0, 0])
    x = e[0]
    if p[0] != p[2] or p[1] != p[3]:
        x = F.pad(x, (p[1], p[3], p[0], p[2]))
        p = [0, 0, 0, 0]
    return F.conv2d(x, e[1], e[2] if len(e) > 2 else None, stride=a.get("strides", [1, 1]),
                    padding=(p[0], p[1]), dilation=a.get("dilations", [1, 1]), groups=a.get("group", 1))


def _average_pool(e, a):
    p = a.get("pads", [0, 0, 0, 0])
    assert p[0] == p[2] and p[1] == p[3]
    return F.avg_pool2d(e[0], a["kernel_shape"], a.get("strides"), (p[0], p[1]),
                        count_include_pad=bool(a.get("count_include_pad", 0)))


def _batch_norm(e, a):
    return F.batch_norm(e[0], e[3], e[4], e[1], e[2], False, 0.0, a.get("epsilon", 1e-5))


_CAST = {1: torch.float32, 6: torch.int32, 7: torch.int64, 9: torch.bool, 11: torch.float64}

_OPS = {
    "Add": lambda e, a: e[0] + e[1],
    "Sub": lambda e, a: e[0] - e[1],
    "Mul": lambda e, a: e[0] * e[1],
    "Div": lambda e, a: e[0] / e[1],
    "Pow": lambda e, a: e[0] ** e[1],
    "Sqrt": lambda e, a: torch.sqrt(e[0]),
    "Relu": lambda e, a: F.relu(e[0]),
    "Sigmoid": lambda e, a: torch.sigmoid(e[0]),
    "HardSigmoid": lambda e, a: torch.clamp(e[0] * a.get("alpha", 0.2) + a.get("beta", 0.5), 0.0, 1.0),
    "Clip": lambda e, a: torch.clamp(e[0], a.get("min", -3.4e38), a.get("max", 3.4e38)),
    "MatMul": lambda e, a: torch.matmul(e[0], e[1]),
    "Softmax": lambda e, a: torch.softmax(e[0], a.get("axis", 1)),
    "ReduceMean": lambda e, a: e[0].mean(dim=a["axes"], keepdim=bool(a.get("keepdims", 1))),
    "Transpose": lambda e, a: e[0].permute(a["perm"]),
    "Shape": lambda e, a: torch.tensor(list(e[0].shape), dtype=torch.int64),
    "Cast": lambda e, a: e[0].to(_CAST[a["to"]]),
    "Concat": lambda e, a: torch.cat([t.reshape(1) if t.dim() == 0 else t for t in e], a["axis"]),
    "Reshape": _reshape,
    "Slice": _slice,
    "Squeeze": _squeeze,
    "Conv": _conv,
    "AveragePool": _average_pool,
    "GlobalAveragePool": lambda e, a: e[0].mean(dim=(2, 3), keepdim=True),
    "BatchNormalization": _batch_norm,
}
