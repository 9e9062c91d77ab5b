"""Segments a noisy image into three classes: a dark ground, a grey disc and a bright bar."""
import numpy as np
import flowcut

rng = np.random.default_rng(3)
y, x = np.mgrid[0:10, 0:36]
truth = np.zeros((10, 36), int)  # 0 dark, 1 grey, 2 bright
truth[(x - 9) ** 2 + 4 * (y - 5) ** 2 < 50] = 1
truth[2:8, 21:31] = 2
means = np.array([60.0, 130.0, 200.0])
image = means[truth] + rng.normal(0, 30, truth.shape)

# Each pixel pays for a class its squared distance from the class's mean
# (in units of the noise); 4-neighbours in different classes pay 1.5 (Potts).
unary = (image[..., None] - means) ** 2 / (2 * 30**2)
labels, energy = flowcut.expansion(unary, "potts", weights=1.5)
wrong, wrong_alone = (labels != truth).sum(), (unary.argmin(axis=-1) != truth).sum()
print(f"energy {energy:.2f}, wrong pixels: {wrong} (each pixel's cheapest class alone: {wrong_alone})")
for row in labels:
    print("".join(".+#"[label] for label in row))
