# Reference values of PROBIT's kept predictions (;Keep, ;Prob, ;Res): the fitted probability
# Prob[Y=1] of each observation by glm, for the probit and Gompertz (cloglog of 1 - y) links on
# SwissLabor and for the proportions of MASS menarche (quasibinomial probit).
# Run: Rscript make_probit_predictions_oracle.R > probit_predictions_reference.txt
suppressMessages({ library(AER); library(MASS) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
data("SwissLabor")
d <- SwissLabor
d$part <- as.numeric(d$participation == "yes")
d$foreign <- as.numeric(d$foreign == "yes")
f <- part ~ income + age + education + youngkids + oldkids + foreign
ctl <- glm.control(epsilon = 1e-14, maxit = 100)
fit <- glm(f, data = d, family = binomial(link = "probit"), control = ctl)
out("swiss.prob", fitted(fit))
d$notpart <- 1 - d$part
fg <- glm(notpart ~ income + age + education + youngkids + oldkids + foreign, data = d,
          family = binomial(link = "cloglog"), control = ctl)
out("gomp.prob", 1 - fitted(fg))
data(menarche)
m <- glm(Menarche / Total ~ Age, data = menarche, family = quasibinomial(link = "probit"),
         control = ctl)
out("men.prob", fitted(m))
# Partial observability (the 2,000 generated rows of make_probit_links_oracle.R): Prob[Y=1] =
# Phi2(b1'x1, b2'x2, rho), or Phi(b1'x1) Phi(b2'x2) for independent equations, at the
# estimates that script left in probit_links_reference.txt.
suppressMessages(library(mvtnorm))
ref <- lapply(strsplit(readLines("probit_links_reference.txt"), " +"),
              function(f) as.numeric(f[-1]))
names(ref) <- sapply(strsplit(readLines("probit_links_reference.txt"), " +"), `[`, 1)
x1 <- ref[["data.po.x1"]]; x2 <- ref[["data.po.x2"]]
b <- ref[["po.b"]]
a1 <- b[1] + b[2] * x1; a2 <- b[3] + b[4] * x2
S <- matrix(c(1, b[5], b[5], 1), 2)
out("po.prob", sapply(seq_along(a1), function(i)
  pmvnorm(upper = c(a1[i], a2[i]), corr = S, algorithm = TVPACK())[1]))
b <- ref[["poind.b"]]
out("poind.prob", pnorm(b[1] + b[2] * x1) * pnorm(b[3] + b[4] * x2))
