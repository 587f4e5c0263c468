#!/usr/bin/env python3
# Reference values for PARTIALS on the spector data: a probit fitted by statsmodels, its
# average partial effects (at='overall') and effects at the means (at='mean') with their
# delta-method standard errors, for the derivative, the elasticity (eyex), the log derivative
# (eydx) and the semielasticity (dyex), and the first difference of the binary psi
# (dummy=True). Writes spector.csv (the data) and partials_reference.txt ("key v1 v2 ...").
# Run: /usr/bin/python3 make_partials_oracle.py   (Debian python3-statsmodels)
import os

import numpy as np
import statsmodels.api as sm

here = os.path.dirname(os.path.abspath(__file__))
data = sm.datasets.spector.load_pandas().data
data.to_csv(os.path.join(here, "spector.csv"), index=False,
            columns=["GPA", "TUCE", "PSI", "GRADE"], float_format="%.15g")
X = sm.add_constant(data[["GPA", "TUCE", "PSI"]], prepend=True)
fit = sm.Probit(data["GRADE"], X).fit(disp=0, tol=1e-12, maxiter=200)
out = []


def line(key, values):
    out.append(key + " " + " ".join("%.15g" % v for v in np.ravel(values)))


line("probit_b", fit.params.values)
line("probit_v", fit.cov_params().values)
# Columns of the margins: GPA, TUCE, PSI.
for at in ("overall", "mean"):
    for method in ("dydx", "eyex", "eydx", "dyex"):
        # The elasticity forms are defined for the continuous GPA and TUCE only (psi's
        # column then holds its derivative form, which the tests do not read).
        m = fit.get_margeff(at=at, method=method, dummy=method == "dydx")
        line("%s_%s_effect" % (at, method), m.margeff)
        line("%s_%s_se" % (at, method), m.margeff_se)
with open(os.path.join(here, "partials_reference.txt"), "w") as f:
    f.write("# written by make_partials_oracle.py (statsmodels Probit get_margeff)\n")
    f.write("\n".join(out) + "\n")
